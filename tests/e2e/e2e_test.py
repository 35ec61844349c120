#!/usr/bin/python3
"""End-to-end tests of the built program, driven as a desktop and the network drive it.

    e2e_test.py CASE --program PATH --watched-host H --ipinfo-url U --address-host A
                --address-path P --version V

Each case runs in a network namespace of its own, where the program's outside names resolve to
web services that the case plays, on a private session bus where the case plays the status area
(a StatusNotifierWatcher) and the notification server, with an Xvfb display. The case reads the
label and the menu as a panel would and clicks menu items as a user would. Needs root. Exits 77
(skipped) when a tool is missing.
"""
import argparse
import json
import os
import re
import sys
import time

import e2e_harness as h
from e2e_harness import Failure, check, wait_until
from desktop_bus import Watcher

CASE_TIMEOUT = 110
REPLY_IP = '192.0.2.44'
OTHER_IP = '192.0.2.45'
WAITING = 'Waiting for router...'
GOT_LAST = 'Got last IP at '
NOT_CONNECTED = 'not connected!'


def flag(code):
    return ''.join(chr(ord(c) + 127397) for c in code)


def ipinfo_reply(address, country='NL', **extra):
    return dict(action='reply', status=200, type='application/json',
                body=json.dumps({'ip': address, 'country': country, 'city': 'Test'}), **extra)


class Run:
    """One case's world with the program started in it, seen through the desktop's eyes."""

    def __init__(self, world):
        self.world = world
        self.watcher = Watcher(world.bus)
        self.notifications = world.start_notification_server()
        self.item = None

    def start(self, preferences=None):
        """Starts the program (after writing its preferences, when given) and waits for its
        status item."""
        if preferences is not None:
            self.world.write_preferences(preferences)
        process = self.world.start_program()
        self.item = h.registered_item(self.world, self.watcher, process)
        return self.item

    def restart(self, preferences=None):
        self.stop_program()
        return self.start(preferences)

    def stop_program(self):
        process = self.world.program
        if process is not None and process.poll() is None:
            process.terminate()
            process.wait(timeout=10)

    def label(self):
        return self.item.label()

    def wait_label(self, expected, timeout=10):
        wait_until(lambda: self.label() == expected, timeout)
        check(self.label() == expected, f'label {shown(self.label())}, expected {expected!r}')

    def time_item(self):
        """The title of the main menu's time item, once it says something."""
        for entry in self.item.menu():
            if entry.label == WAITING or entry.label.startswith(GOT_LAST):
                return entry.label
        return None

    def wait_time_item(self, test, what, timeout=10):
        wait_until(lambda: test(self.time_item() or ''), timeout)
        check(test(self.time_item() or ''), f'time item {self.time_item()!r}, expected {what}')

    def click(self, label):
        self.item.click(label)

    def settle(self, seconds):
        """Lets the program and the bus work for a while with nothing expected."""
        wait_until(lambda: False, seconds)

    def alive(self):
        check(self.world.program.poll() is None,
              f'the program ended with status {self.world.program.poll()}')


def shown(text, most=120):
    """A label for a message: a flood shown whole would bury the message."""
    return repr(text) if len(text) <= most else f'{text[:most]!r}... ({len(text)} characters)'


def headers_of(request):
    return sorted((k.lower(), v) for k, v in request['headers'])


# ---------------------------------------------------------------------------------------------
# The cases.

def case_router_lookup(run):
    """Router mode on a reachable network: the public address of the IP-information service's
    JSON reply becomes the label, preceded by its country's flag; the time item waits for the
    router, then tells when the label changed."""
    world, e = run.world, run.world.endpoints
    world.ipinfo.answer_path(e.ipinfo_path, **ipinfo_reply(REPLY_IP, 'NL', hold='go'))
    run.start({'BehindRouter': True, 'DisplayCountry': True})

    # The first refresh comes from the reachability watch at once, not from the timer.
    request = world.ipinfo.wait_requests(1)[0]
    check(request['path'] == e.ipinfo_path and request['version'] == 'HTTP/1.0',
          f'request {request}')
    check(headers_of(request) == sorted([('host', e.ipinfo_host), ('accept', '*/*'),
                                         ('accept-language', 'en'),
                                         ('user-agent', 'curl/7.43.0')]),
          f'request headers {request["headers"]}')
    run.wait_time_item(lambda t: t == WAITING, repr(WAITING))
    check(run.label() == 'IP', f'label {run.label()!r} before the reply')

    world.ipinfo.release('go')
    run.wait_label(f'{flag("NL")} {REPLY_IP}')
    run.wait_time_item(lambda t: re.fullmatch(GOT_LAST + r'\d\d:\d\d:\d\d', t),
                       f'{GOT_LAST!r} and the time')
    check(world.address_service.requests() == [], 'the address service was asked')

    # The same address again changes nothing on screen: the time item keeps waiting.
    run.click('Update now')
    world.ipinfo.wait_requests(2)
    run.wait_time_item(lambda t: t == WAITING, repr(WAITING))
    run.settle(0.5)
    check(run.time_item() == WAITING, f'time item {run.time_item()!r} after an unchanged reply')
    check(run.label() == f'{flag("NL")} {REPLY_IP}', f'label {run.label()!r}')


def case_rate_limit(run):
    """A reply that reports the rate limit sends this and every later lookup to the plain-text
    address service, whose body becomes the label."""
    world, e = run.world, run.world.endpoints
    limited = '<html><p>Rate limit exceeded. Try later.</p></html>'
    world.ipinfo.answer({'default': dict(action='reply', status=429, type='text/html',
                                         body=limited)})
    world.address_service.answer_path(e.address_path, action='reply', body=OTHER_IP)
    run.start({'BehindRouter': True})

    run.wait_label(OTHER_IP)
    request = world.address_service.requests()[0]
    check(request['path'] == e.address_path and request['version'] == 'HTTP/1.0',
          f'request {request}')
    check(headers_of(request) == sorted([('host', e.address_host), ('accept', '*/*'),
                                         ('accept-language', 'en'), ('user-agent', e.version)]),
          f'request headers {request["headers"]}')

    world.address_service.answer_path(e.address_path, action='reply', body=REPLY_IP)
    run.click('Update now')
    run.wait_label(REPLY_IP)
    check(len(world.ipinfo.requests()) == 1,
          f'the IP-information service was asked {len(world.ipinfo.requests())} times')
    check(len(world.address_service.requests()) == 2,
          f'the address service was asked {len(world.address_service.requests())} times')


def case_vpn(run):
    """With the VPN option, a lookup leaves through the VPN device's address: the address service
    sees the connection come from there."""
    world, e = run.world, run.world.endpoints
    vpn = '192.0.2.77'
    h.ip('tuntap', 'add', 'utun0', 'mode', 'tun')
    h.ip('addr', 'add', f'{vpn}/24', 'dev', 'utun0')
    h.ip('link', 'set', 'utun0', 'up')
    world.address_service.answer_path(e.address_path, action='reply', body=vpn)
    world.ipinfo.answer_path(e.ipinfo_path, **ipinfo_reply(REPLY_IP))
    run.start({'BehindRouter': True, 'DisplayVPNIP': True})

    run.wait_label(vpn)
    request = world.address_service.requests()[0]
    check(request['peer'] == vpn, f'the address service saw a connection from {request["peer"]}')
    check(request['path'] == e.address_path, f'request {request}')
    check(world.ipinfo.requests() == [], 'the IP-information service was asked')

    # Without the option the same network asks the IP-information service, from the route's
    # own address.
    run.click('Display IP from VPN')
    run.wait_label(REPLY_IP)
    check(world.ipinfo.requests()[0]['peer'] != vpn, 'the lookup left through the VPN device')


def case_router_unreachable(run):
    """Router mode while the watched host cannot be reached: the local address, marked with "!",
    and no lookup."""
    world = run.world
    world.hosts({})
    world.ipinfo.answer({'default': ipinfo_reply(REPLY_IP)})
    run.start({'BehindRouter': True})
    run.wait_label(f'{h.LAN_ADDRESS}!')
    run.click('Update now')
    run.settle(0.5)
    check(run.label() == f'{h.LAN_ADDRESS}!', f'label {run.label()!r}')
    check(world.ipinfo.requests() == [] and world.address_service.requests() == [],
          'a web service was asked')


def case_network_change(run):
    """A new address and a new default route: the label follows within a second, with the timer
    far from its next tick."""
    run.start({})
    run.wait_label(h.LAN_ADDRESS)
    run.settle(0.5)

    moves = []
    for device, address, gateway in (('wan0', '192.0.2.10', '192.0.2.1'),
                                     ('wan2', '192.0.2.200', '192.0.2.129')):
        h.ip('link', 'add', device, 'type', 'veth', 'peer', 'name', device + 'p')
        h.ip('link', 'set', device + 'p', 'up')
        h.ip('link', 'set', device, 'up')
        started = time.monotonic()
        h.ip('addr', 'add', f'{address}/25', 'dev', device)
        h.ip('route', 'replace', 'default', 'via', gateway, 'dev', device)
        wait_until(lambda: run.label() == address, 5, step=0.005)
        moves.append((address, time.monotonic() - started, run.label()))
        run.settle(0.5)
    print('label followed:', ', '.join(f'{a} in {s * 1000:.0f} ms' for a, s, _ in moves))
    for address, seconds, label in moves:
        check(label == address, f'label {label!r}, expected {address!r}')
        check(seconds < 1.0, f'the label took {seconds:.2f} s to follow to {address}')
    run.alive()


def case_route_moved_alone(run):
    """The default route moves between two interfaces that stay up with their addresses, nothing
    else changing: the label follows each move, and in Router mode each move makes one lookup."""
    world, e = run.world, run.world.endpoints
    h.add_uplink('wan0', '192.0.2.10', 25)
    moves = (('192.0.2.1', 'wan0', '192.0.2.10'), (h.LAN_GATEWAY, 'lan0', h.LAN_ADDRESS),
             ('192.0.2.1', 'wan0', '192.0.2.10'))

    run.start({})
    run.wait_label(h.LAN_ADDRESS)
    for gateway, device, address in moves:
        h.ip('route', 'replace', 'default', 'via', gateway, 'dev', device)
        run.wait_label(address, timeout=5)
        run.settle(0.3)

    # Router mode, with the names answered by a name server that takes its time: neither the
    # start nor a move may show the local address as a stand-in while the name is resolved.
    world.ipinfo.answer_path(e.ipinfo_path, **ipinfo_reply(REPLY_IP))
    server = world.name_server(delay=0.4)
    try:
        run.restart({'BehindRouter': True, 'Notify': True})
        run.wait_label(REPLY_IP)
        run.settle(1.0)
        for gateway, device, _ in moves[1:]:  # from where the route was left
            count = len(world.ipinfo.requests())
            h.ip('route', 'replace', 'default', 'via', gateway, 'dev', device)
            world.ipinfo.wait_requests(count + 1, timeout=5)
            run.settle(1.5)
            check(len(world.ipinfo.requests()) == count + 1,
                  f'{len(world.ipinfo.requests()) - count} lookups after moving to {device}')
        # The watched host was reachable all along: no local address stood in for the public one.
        calls = [(summary, body) for _, summary, body in run.notifications()]
        check(calls == [('New IP', REPLY_IP)], f'notifications {calls}')
        run.alive()
    finally:
        server.close()


def case_silent_name_server(run):
    """The watched host's name server never answers: the local address still shows at start
    and follows a network change without waiting for the resolver to give up."""
    world = run.world
    server = world.name_server(delay=None)
    try:
        run.start({})
        run.wait_label(h.LAN_ADDRESS, timeout=5)
        h.add_uplink('wan0', '192.0.2.10', 25)
        for gateway, device, address in (('192.0.2.1', 'wan0', '192.0.2.10'),
                                         (h.LAN_GATEWAY, 'lan0', h.LAN_ADDRESS)):
            h.ip('route', 'replace', 'default', 'via', gateway, 'dev', device)
            run.wait_label(address, timeout=5)
        run.alive()
    finally:
        server.close()


def start_router_beyond_gateway(run, connected=True):
    """Router mode with notifications on, the watched host reachable only through the default
    route; starts disconnected when told, and waits for the first label."""
    world, e = run.world, run.world.endpoints
    world.watched_host_beyond_gateway()
    world.ipinfo.answer_path(e.ipinfo_path, **ipinfo_reply(REPLY_IP))
    if not connected:
        world.disconnect()
    run.start({'BehindRouter': True, 'Notify': True})
    run.wait_label(REPLY_IP if connected else NOT_CONNECTED)


def notified(run, count):
    """The notifications, once there are at least count, each (summary, body)."""
    wait_until(lambda: len(run.notifications()) >= count, 10)
    return [(summary, body) for _, summary, body in run.notifications()]


def case_reconnect(run):
    """The LAN comes back with a new address while the program runs in Router mode: the change is
    told once the watched host is known to be reachable again, so the label goes straight to the
    public address (one notification) and never shows the new local address marked "!"."""
    start_router_beyond_gateway(run, connected=False)
    check(notified(run, 1) == [('New IP', NOT_CONNECTED)], f'notifications {notified(run, 1)}')
    run.world.reconnect('203.0.113.6')
    run.wait_label(REPLY_IP)
    run.settle(1.5)  # a second label for the same change would show by now
    calls = notified(run, 2)
    check(calls == [('New IP', NOT_CONNECTED), ('New IP', REPLY_IP)], f'notifications {calls}')
    run.alive()


# Ways to lose the way out: what is done before the start, the loss itself, the label it leaves,
# and the way back. A link taken down loses its IPv4 routes without a route message; with IPv6 off
# no address message comes either, so only the link's own message tells of it. A link that loses
# its carrier (the far end of the cable goes down) keeps its address and routes: the local
# address stays, marked.
UPLINK_LOSSES = {
    'disconnect': (lambda world: None, lambda world: world.disconnect(), NOT_CONNECTED,
                   lambda world: world.reconnect(h.LAN_ADDRESS)),
    'link_down': (lambda world: h.sysctl('net.ipv6.conf.all.disable_ipv6', 1),
                  lambda world: world.lan_link(False), NOT_CONNECTED,
                  lambda world: world.lan_link(True)),
    'carrier_lost': (lambda world: h.sysctl('net.ipv6.conf.all.disable_ipv6', 1),
                     lambda world: world.lan_carrier(False), f'{h.LAN_ADDRESS}!',
                     lambda world: world.lan_carrier(True)),
}


def lose_uplink(run, how):
    """The way out goes while the program shows the public address in Router mode: the label
    ends as the loss leaves it, marked, and stays so, and no lookup starts on the reachability
    from before the loss. When the way out comes back, so does the public address."""
    before, loss, marked, back = UPLINK_LOSSES[how]
    before(run.world)
    start_router_beyond_gateway(run)
    lookups = len(run.world.ipinfo.requests())
    loss(run.world)
    run.wait_label(marked, timeout=10)
    run.settle(2.0)  # a lookup started on stale flags would land within this
    check(run.label() == marked, f'label {run.label()!r} after it showed {marked!r}')
    check(len(run.world.ipinfo.requests()) == lookups,
          f'{len(run.world.ipinfo.requests()) - lookups} lookups after the loss')
    back(run.world)
    run.wait_label(REPLY_IP, timeout=10)
    run.alive()


def case_notifications(run):
    """With notifications on, each new label text is announced once, with the text as body."""
    world, e = run.world, run.world.endpoints
    world.ipinfo.answer_path(e.ipinfo_path, **ipinfo_reply(REPLY_IP))
    run.start({'BehindRouter': True, 'Notify': True})
    run.wait_label(REPLY_IP)

    def lookup(address, expect_label=True):
        world.ipinfo.answer_path(e.ipinfo_path, **ipinfo_reply(address))
        count = len(world.ipinfo.requests())
        run.click('Update now')
        world.ipinfo.wait_requests(count + 1)
        if expect_label:
            run.wait_label(address)
        else:
            run.settle(1.0)

    lookup(REPLY_IP, expect_label=False)  # the same text again
    lookup(OTHER_IP)
    lookup(OTHER_IP, expect_label=False)
    lookup(REPLY_IP)
    run.settle(0.5)
    calls = [(summary, body) for _, summary, body in run.notifications()]
    check(calls == [('New IP', REPLY_IP), ('New IP', OTHER_IP), ('New IP', REPLY_IP)],
          f'notifications {calls}')


def case_preferences_by_hand(run):
    """Preferences written by hand before start show in the label; a setting changed from the
    menu is saved beside a text edited by hand meanwhile."""
    world = run.world
    lan = h.LAN_ADDRESS
    table = [
        ({'ExtraText': 'Büro <i>&', 'DisplayLen': 2}, '113.5 Büro <i>&'),
        ({'DisplayIP': False, 'ExtraText': 'only this'}, 'only this'),
        ({'DisplayIP': False}, '?'),
        # Values of the wrong kind are passed over.
        ({'DisplayIP': 'no', 'DisplayText': 1, 'DisplayLen': '3', 'ExtraText': 7}, lan),
        ({'DisplayLen': 7, 'DisplayText': True}, 'IP 5'),
        ({'DisplayLen': -1}, lan),
        ('{"DisplayText": true, broken', lan),
    ]
    for preferences, expected in table:
        run.stop_program()
        if isinstance(preferences, str):
            os.makedirs(os.path.dirname(world.preferences_path), exist_ok=True)
            with open(world.preferences_path, 'w') as f:
                f.write(preferences)
            before = preferences
        else:
            world.write_preferences(preferences)
            before = json.dumps(preferences)
        run.start()
        try:
            run.wait_label(expected)
        except Failure as failure:
            raise Failure(f'with {before}: {failure}')
        with open(world.preferences_path) as f:
            check(f.read() == before, f'loading rewrote {before}')

    # Edited by hand while the program runs; a menu command saves its setting into that.
    run.restart({'ExtraText': 'one', 'Notify': False})
    run.wait_label(f'{lan} one')
    with open(world.preferences_path, 'w') as f:
        json.dump({'ExtraText': 'two', 'Notify': False, 'SomethingElse': [1, 2]}, f)
    run.click('Text "IP"')
    run.wait_label(f'IP {lan} one')
    wait_until(lambda: world.preferences().get('DisplayText') is True, 5)
    saved = world.preferences()
    check(saved == {'ExtraText': 'two', 'Notify': False, 'SomethingElse': [1, 2],
                    'DisplayText': True}, f'saved preferences {saved}')


def case_hostile_services(run):
    """Services that never answer, flood, send broken text and markup, or hang up: the program
    keeps running, shows what a failed lookup shows, and its memory stays bounded."""
    world, e = run.world, run.world.endpoints
    good = ipinfo_reply(REPLY_IP)
    world.ipinfo.answer_path(e.ipinfo_path, **good)
    run.start({'BehindRouter': True, 'DisplayCountry': True})
    run.wait_label(f'{flag("NL")} {REPLY_IP}')
    run.settle(1.0)
    baseline = h.memory_kib(world.program.pid)
    peak_before = h.memory_kib(world.program.pid, 'VmHWM')

    def lookup(service, expected, **behaviour):
        if behaviour.get('connect') == 'close':
            service.answer({'connect': 'close'})
        else:
            service.answer_path(service_path(service), **behaviour)
        count = len(service.requests())
        before = run.label()
        run.click('Update now')
        service.wait_requests(count + 1)
        if expected is None:  # no answer: nothing changes
            run.settle(1.0)
            check(run.label() == before, f'label {shown(run.label())} while the service is silent')
        else:
            run.wait_label(expected)
        run.alive()

    def service_path(service):
        return e.ipinfo_path if service is world.ipinfo else e.address_path

    broken = b'{"ip": "<b>192.0.2.9\xff</b>&amp;", "country": "\xfeZ"}'
    flood = dict(action='flood', size=10 * 1024 * 1024)
    steps = [
        (world.ipinfo, None, dict(action='hang')),
        (world.ipinfo, NOT_CONNECTED, flood),
        (world.ipinfo, f'{flag("NL")} {REPLY_IP}', good),
        (world.ipinfo, NOT_CONNECTED, dict(connect='close')),
        (world.ipinfo, '\ufffdZ <b>192.0.2.9\ufffd</b>&amp;',
         dict(action='reply', type='application/json', body_hex=broken.hex())),
        (world.ipinfo, NOT_CONNECTED, dict(action='reply', body='<html>\xe9</html>')),
        (world.ipinfo, f'{flag("NL")} {REPLY_IP}', good),
        (world.ipinfo, NOT_CONNECTED, flood),
        (world.ipinfo, f'{flag("NL")} {REPLY_IP}', good),
    ]
    for service, expected, behaviour in steps:
        try:
            lookup(service, expected, **behaviour)
        except Failure as failure:
            raise Failure(f'{service.name} {behaviour.get("action") or behaviour}: {failure}')

    # The same through the plain-text address service, after the rate limit sends lookups there.
    world.address_service.answer_path(e.address_path, action='reply', body=OTHER_IP)
    world.ipinfo.answer_path(e.ipinfo_path, action='reply', body='Rate limit exceeded')
    run.click('Update now')
    run.wait_label(OTHER_IP)
    plain_good = dict(action='reply', body=OTHER_IP)
    steps = [
        (None, dict(action='hang')),
        (NOT_CONNECTED, flood),
        (OTHER_IP, plain_good),
        (NOT_CONNECTED, dict(connect='close')),
        (OTHER_IP, plain_good),
        ('<span>\ufffd\ufffd</span>&',
         dict(action='reply', body_hex=b'<span>\xff\xfe</span>&'.hex())),
        (NOT_CONNECTED, dict(action='reply', status=503, body=OTHER_IP)),
        (OTHER_IP, plain_good),
        (NOT_CONNECTED, flood),
        (OTHER_IP, plain_good),
    ]
    for expected, behaviour in steps:
        try:
            lookup(world.address_service, expected, **behaviour)
        except Failure as failure:
            raise Failure(f'address service {behaviour.get("action") or behaviour}: {failure}')

    run.settle(1.0)
    # The peak tells more than the end: a flood held whole would be freed again by now.
    grown = h.memory_kib(world.program.pid) - baseline
    peak = h.memory_kib(world.program.pid, 'VmHWM')
    print(f'resident memory: {baseline} KiB after the first label (peak {peak_before} KiB), '
          f'{grown:+} KiB after the hostile services (peak {peak} KiB)')
    check(grown < 4 * 1024, f'resident memory grew by {grown} KiB')
    check(peak - max(baseline, peak_before) < 6 * 1024,
          f'resident memory peaked at {peak} KiB, from {baseline} KiB')
    run.alive()


CASES = {
    'router_lookup': case_router_lookup,
    'rate_limit': case_rate_limit,
    'vpn': case_vpn,
    'router_unreachable': case_router_unreachable,
    'network_change': case_network_change,
    'notifications': case_notifications,
    'reconnect': case_reconnect,
    'disconnect': lambda run: lose_uplink(run, 'disconnect'),
    'link_down': lambda run: lose_uplink(run, 'link_down'),
    'carrier_lost': lambda run: lose_uplink(run, 'carrier_lost'),
    'route_moved_alone': case_route_moved_alone,
    'silent_name_server': case_silent_name_server,
    'preferences_by_hand': case_preferences_by_hand,
    'hostile_services': case_hostile_services,
}


def inside(args, endpoints):
    world = h.World(args.inside, args.namespace, os.path.abspath(args.program), endpoints)

    def case():
        world.build_network()
        world.start_services()
        world.start_display()
        CASES[args.case](Run(world))

    return h.run_case(args.case, world, case)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('case', choices=sorted(CASES))
    parser.add_argument('--program', required=True)
    h.Endpoints.add_arguments(parser)
    parser.add_argument('--inside', metavar='WORK', help=argparse.SUPPRESS)
    parser.add_argument('--namespace', help=argparse.SUPPRESS)
    args = parser.parse_args()
    endpoints = h.Endpoints.from_arguments(args)
    if args.inside:
        sys.exit(inside(args, endpoints))
    missing = h.missing_tools()
    if missing:
        print(f'SKIP: needs {missing}')
        sys.exit(h.SKIP)
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        print(f'FAIL: no program at {program}')
        sys.exit(1)
    command = [h.PYTHON, os.path.abspath(__file__), args.case, '--program', program]
    sys.exit(h.outside(command + endpoints.arguments(), CASE_TIMEOUT))


if __name__ == '__main__':
    main()
