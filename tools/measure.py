#!/usr/bin/python3
"""Measures the built program beside the floor: a minimal indicator (tools/floor_indicator.cpp)
that shows a fixed label with the same GTK and Ayatana AppIndicator libraries and nothing else.

    tools/measure.py [--build-dir DIR] [--idle SECONDS] [--samples N]   (scripts/measure runs it)

Builds both as RelWithDebInfo in a build folder of their own (build-measure unless told), so
that what scripts/run or scripts/test built last does not matter. Then, in one run in a network
namespace of its own with a private desktop session (the same as the end-to-end tests), measures:
  - the time from start to the first label that shows the address, median of N starts;
  - memory (ps rss; PSS and private memory from smaps_rollup) and CPU time after SECONDS of
    idling beside each other: the floor, the program in local mode (its default) and in Router
    mode;
  - the time from the kernel's route event to the label that shows the new address, taken from
    the timestamps of `ip monitor` (started before the change), for: a new uplink with an address
    and the default route moved to it; the default route moved alone between two uplinks that are
    both up; the same while the name server never answers (glibc's default resolver timeouts),
    with the start to label in that case too;
  - in Router mode, with the watched host reachable only through the default route: the time
    from the kernel's event to the label, and the labels shown on the way, for a disconnect (the
    LAN's address and default route gone), a reconnect with a new address, the LAN's link
    taken down with IPv6 off, and the LAN's far end taken down (its link loses its carrier but
    keeps its address and routes) with IPv6 off;
  - the labels from the start in Router mode with a name server that answers after 1.5 s.
Prints a small table. Needs root and what the end-to-end tests need.
"""
import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
import e2e_harness as h  # noqa: E402
from desktop_bus import Watcher, wait_until  # noqa: E402

STEP = 0.005  # how often the label is read while a time is being taken
PUBLIC_ADDRESS = '192.0.2.44'  # what the IP-information service answers in Router mode
NOT_CONNECTED = 'not connected!'


def cache_value(build, key, default):
    try:
        with open(os.path.join(build, 'CMakeCache.txt')) as f:
            for line in f:
                if line.startswith(key + ':'):
                    return line.split('=', 1)[1].strip()
    except OSError:
        pass
    return default


def build(build_dir):
    # Configured every time: the folder may hold another build type from an earlier run by hand.
    steps = [['cmake', '-S', ROOT, '-B', build_dir, '-G', 'Ninja',
              '-DCMAKE_BUILD_TYPE=RelWithDebInfo'],
             ['cmake', '--build', build_dir, '--target', 'ipstatus', 'floor_indicator']]
    for step in steps:
        # Quiet unless it fails: the table is what this prints.
        result = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            sys.exit(f'measure: {" ".join(step)} failed:\n{result.stdout}')


# ---------------------------------------------------------------------------------------------
# Inside the namespace.

class KernelEvents:
    """`ip monitor` of routes, addresses and links, with the kernel's events as they reach it, each with
    the time that `ip` stamped on it."""

    STAMP = re.compile(r'^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)\]\s*(.*)$')

    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(['ip', '-ts', 'monitor', 'route', 'address', 'link'],
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # `ip` prints nothing when it is ready; an event of this script's own, repeated until it
        # shows up, tells that it is.
        seen = None
        for _ in range(50):
            h.ip('route', 'add', 'blackhole', '192.0.2.250/32')
            h.ip('route', 'delete', 'blackhole', '192.0.2.250/32')
            seen = wait_until(lambda: self.find(0, r'blackhole 192\.0\.2\.250'), 0.1, 0.01)
            if seen:
                break
        h.check(seen is not None, 'ip monitor saw nothing')

    def _read(self):
        for line in self.process.stdout:
            found = self.STAMP.match(line)
            if not found:
                continue  # the second line of an address
            stamp = datetime.datetime.fromisoformat(found.group(1)).timestamp()
            with self.lock:
                self.lines.append((stamp, found.group(2)))

    def mark(self):
        with self.lock:
            return len(self.lines)

    def find(self, mark, pattern):
        """The time of the first event since mark that matches pattern, or None."""
        with self.lock:
            for stamp, text in self.lines[mark:]:
                if re.search(pattern, text):
                    return stamp
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def start_and_wait(world, watcher, command, name, label=h.LAN_ADDRESS, timeout=20):
    """Starts a command; returns (process, item, seconds from start to the label)."""
    started = time.monotonic()
    process = world.start_program(command, name)
    item = h.registered_item(world, watcher, process, step=STEP)
    wait_until(lambda: item.label() == label, timeout, STEP)
    h.check(item.label() == label, f'{name} shows {item.label()!r}')
    return process, item, time.monotonic() - started


def stop(process):
    process.terminate()
    process.wait(timeout=10)


def memory(pid):
    """(rss, pss, private) in KiB, and the CPU time as ps gives it."""
    rss, cputime = subprocess.run(['ps', '-o', 'rss=,cputime=', '-p', str(pid)],
                                  capture_output=True, text=True, check=True).stdout.split()
    fields = {}
    with open(f'/proc/{pid}/smaps_rollup') as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(':') and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    private = fields.get('Private_Clean', 0) + fields.get('Private_Dirty', 0)
    return int(rss), fields.get('Pss', 0), private, cputime


def timed_route_moves(events, item, moves):
    """Replaces the default route as each move says; returns the seconds from the kernel's route
    event to the label that shows the move's address."""
    times = []
    for gateway, device, address in moves:
        seconds, _ = timed_uplink(
            events, item, lambda: h.ip('route', 'replace', 'default', 'via', gateway, 'dev', device),
            rf'^default via {re.escape(gateway)} dev {device}\b', address, timeout=20)
        h.check(seconds is not None, f'the label stayed {item.label()!r}')
        times.append(seconds)
    return times


class Labels:
    """The distinct labels an item shows, in order, read every STEP while a wait goes on."""

    def __init__(self, item):
        self.item = item
        self.seen = [item.label()]

    def shows(self, expected):
        label = self.item.label()
        if label != self.seen[-1]:
            self.seen.append(label)
        return label == expected

    def since_first(self):
        return ' > '.join(self.seen[1:]) or '(none)'


def timed_uplink(events, item, action, pattern, expected, timeout=5):
    """Does action; returns the seconds from the kernel's first event since then that matches
    pattern to the label expected (None when it has not shown within timeout), and the labels
    shown meanwhile."""
    wait_until(lambda: False, 0.5, 0.1)  # the program idle again
    mark = events.mark()
    labels = Labels(item)
    action()
    shown = wait_until(lambda: labels.shows(expected), timeout, STEP)
    seen = time.time()
    event = wait_until(lambda: events.find(mark, pattern), 5, 0.01)
    h.check(event is not None, f'ip monitor saw nothing matching {pattern!r}')
    return (seen - event if shown else None), labels.since_first()


def uplink_changes(world, watcher, program, args):
    """Router mode with the watched host reachable only through the default route, through the
    LAN: it goes (address and default route), comes back with a new address, its link goes down
    (IPv6 off, so that no address message comes with it) and up again, and it loses its carrier
    and gets it back. The label is set back by hand where the program does not follow."""
    world.watched_host_beyond_gateway()
    h.sysctl('net.ipv6.conf.all.disable_ipv6', 1)
    h.ip('route', 'replace', 'default', 'via', h.LAN_GATEWAY, 'dev', 'lan0')
    world.write_preferences({'BehindRouter': True, 'DisplayCountry': False})
    process, item, _ = start_and_wait(world, watcher, program, 'uplink', PUBLIC_ADDRESS)
    world.write_preferences({})
    events = KernelEvents()
    results = {'disconnect': [], 'reconnect': [], 'link_down': [], 'carrier_lost': []}
    address = h.LAN_ADDRESS
    for index in range(args.samples):
        results['disconnect'].append(timed_uplink(
            events, item, lambda gone=address: world.disconnect(gone), r'^Deleted default ',
            NOT_CONNECTED))
        address = f'203.0.113.{6 + index}'
        results['reconnect'].append(timed_uplink(
            events, item, lambda new=address: world.reconnect(new), r'^default via ',
            PUBLIC_ADDRESS))
        results['link_down'].append(timed_uplink(
            events, item, lambda: world.lan_link(False), r'^\d+: lan0\b.*state DOWN',
            NOT_CONNECTED))
        world.lan_link(True)
        back_to_public(item)
        seconds, labels = timed_uplink(
            events, item, lambda: world.lan_carrier(False), r'^\d+: lan0\b.*NO-CARRIER',
            f'{address}!')
        # The address differs from sample to sample; the labels shown are alike.
        results['carrier_lost'].append((seconds, labels.replace(address, 'LAN address')))
        world.lan_carrier(True)
        back_to_public(item)
    events.stop()
    stop(process)
    return results


def back_to_public(item):
    """Waits for the public address once the way out is back; asks for it through the menu where
    the program does not follow."""
    if not wait_until(lambda: item.label() == PUBLIC_ADDRESS, 5, STEP):
        item.click('Update now')
        wait_until(lambda: item.label() == PUBLIC_ADDRESS, 5, STEP)
        h.check(item.label() == PUBLIC_ADDRESS, f'the label stayed {item.label()!r}')


def slow_start(world, watcher, program):
    """The labels from the start in Router mode with a name server that answers after 1.5 s,
    and the seconds to the public address."""
    server = world.name_server(delay=1.5)
    try:
        world.write_preferences({'BehindRouter': True, 'DisplayCountry': False})
        started = time.monotonic()
        process = world.start_program(program, 'slow')
        item = h.registered_item(world, watcher, process, step=STEP)
        labels = Labels(item)
        labels.seen = ['']
        wait_until(lambda: labels.shows(PUBLIC_ADDRESS), 20, STEP)
        seconds = time.monotonic() - started
        stop(process)
        world.write_preferences({})
        return seconds, labels.since_first()
    finally:
        server.close()


def measure(world, args):
    watcher = Watcher(world.bus)
    world.start_notification_server()
    e = world.endpoints
    world.ipinfo.answer_path(e.ipinfo_path, action='reply', status=200, type='application/json',
                             body=f'{{"ip": "{PUBLIC_ADDRESS}", "country": "NL"}}')
    floor = [args.floor, h.LAN_ADDRESS]
    program = [world.program_path]
    events = KernelEvents()
    results = {}

    # The first GTK client of an X server probes its GL visuals (loading Mesa, some 45 MiB) and
    # leaves the answer on the root window for every later one. On a desktop the panel did that
    # long ago; here a start that is not counted does it.
    process, _, _ = start_and_wait(world, watcher, floor, 'warm-up')
    stop(process)

    starts = {'floor': [], 'program': []}
    for _ in range(args.samples):
        for name, command in (('floor', floor), ('program', program)):
            process, _, seconds = start_and_wait(world, watcher, command, name)
            starts[name].append(seconds)
            stop(process)
    results['starts'] = starts

    # All at once, idle, as on a desktop.
    floor_process, _, _ = start_and_wait(world, watcher, floor, 'floor')
    program_process, item, _ = start_and_wait(world, watcher, program, 'program')
    world.write_preferences({'BehindRouter': True, 'DisplayCountry': False})
    router_process, _, _ = start_and_wait(world, watcher, program, 'router', PUBLIC_ADDRESS)
    world.write_preferences({})
    processes = {'floor': floor_process, 'program': program_process, 'router': router_process}
    cpu_at_label = {name: h.cpu_seconds(p.pid) for name, p in processes.items()}
    wait_until(lambda: False, args.idle, 0.1)
    idle = {}
    for name, p in processes.items():
        cpu = h.cpu_seconds(p.pid)
        idle[name] = memory(p.pid) + (cpu, cpu - cpu_at_label[name])
    stop(router_process)
    stop(floor_process)
    results['idle'] = idle

    # A new uplink and the default route moved to it.
    moves = []
    for index in range(args.samples):
        base = 16 * (index + 1)
        h.add_uplink(f'up{index}', f'192.0.2.{base + 2}', 28)
        moves.append((f'192.0.2.{base + 1}', f'up{index}', f'192.0.2.{base + 2}'))
    results['change'] = timed_route_moves(events, item, moves)

    # The default route alone, between two uplinks that stay up with their addresses.
    h.add_uplink('mva', '198.18.0.2', 24)
    h.add_uplink('mvb', '198.18.1.2', 24)
    both = [('198.18.0.1', 'mva', '198.18.0.2'), ('198.18.1.1', 'mvb', '198.18.1.2')]
    alone = [both[i % 2] for i in range(args.samples)]
    results['alone'] = timed_route_moves(events, item, alone)
    stop(program_process)
    events.stop()

    results['uplink'] = uplink_changes(world, watcher, program, args)
    # Back to the uplinks as the moves left them, for the silent name server.
    h.ip('route', 'replace', 'default', 'via', alone[-1][0], 'dev', alone[-1][1])
    events = KernelEvents()

    # A name server that never answers: the start, and the route moved alone.
    server = world.name_server(delay=None)
    try:
        silent_starts = []
        for _ in range(args.samples):
            process, item, seconds = start_and_wait(world, watcher, program, 'silent',
                                                    alone[-1][2], 30)
            silent_starts.append(seconds)
            stop(process)
        process, item, _ = start_and_wait(world, watcher, program, 'silent', alone[-1][2], 30)
        after = alone[-1]
        silent = [both[(both.index(after) + 1 + i) % 2] for i in range(args.samples)]
        results['silent'] = timed_route_moves(events, item, silent)
        results['silent_starts'] = silent_starts
        stop(process)
    finally:
        server.close()
    events.stop()
    results['slow_start'] = slow_start(world, watcher, program)
    return results


def report(results, args):
    def ms(seconds):
        return f'{seconds * 1000:.0f} ms'

    def median(values):
        return statistics.median(values)

    def spread(values):
        return f'{ms(min(values))} / {ms(max(values))}'

    def mib(kib):
        return f'{kib / 1024:.1f} MiB'

    starts, idle = results['starts'], results['idle']
    n = args.samples
    rows = [
        (f'start to address label (median of {n})',
         ms(median(starts['floor'])), ms(median(starts['program'])), ''),
        ('  fastest / slowest', spread(starts['floor']), spread(starts['program']), ''),
    ]
    for index, what in ((0, 'resident memory (ps rss)'), (1, '  proportional (Pss)'),
                        (2, '  private (Private_Clean + Private_Dirty)')):
        if index == 0:
            what = f'{what} after {args.idle:g} s idle'
        rows.append((what, mib(idle['floor'][index]), mib(idle['program'][index]),
                     mib(idle['router'][index])))
    rows += [
        (f'CPU time after {args.idle:g} s idle (ps cputime)', idle['floor'][3],
         idle['program'][3], idle['router'][3]),
        ('  the same from /proc, in seconds', f'{idle["floor"][4]:.2f} s',
         f'{idle["program"][4]:.2f} s', f'{idle["router"][4]:.2f} s'),
        ('  of which while idle', f'{idle["floor"][5]:.2f} s', f'{idle["program"][5]:.2f} s',
         f'{idle["router"][5]:.2f} s'),
    ]
    for key, what in (('change', 'kernel route event to new label, new uplink'),
                      ('alone', '  default route moved alone'),
                      ('silent', '  the same, name server silent')):
        rows.append((f'{what} (median of {n})', '-', ms(median(results[key])), ''))
        rows.append(('    fastest / slowest', '-', spread(results[key]), ''))
    rows.append((f'start to label, name server silent (median of {n})', '-',
                 ms(median(results['silent_starts'])), ''))
    rows.append(('    fastest / slowest', '-', spread(results['silent_starts']), ''))
    for key, what in (('disconnect', 'disconnect: event to "not connected!"'),
                      ('reconnect', 'reconnect, new address: event to public'),
                      ('link_down', 'link down, IPv6 off: event to "not connected!"'),
                      ('carrier_lost', 'carrier lost, IPv6 off: event to marked label')):
        samples = results['uplink'][key]
        times = [t for t, _ in samples if t is not None]
        shown = ms(median(times)) if times else 'never'
        if times and len(times) < len(samples):
            shown += f' ({len(times)} of {len(samples)})'
        rows.append((f'Router, host beyond gateway, {what} (median)', '-', '', shown))
        if times:
            rows.append(('    fastest / slowest', '-', '', spread(times)))
        for labels in sorted({labels for _, labels in samples}):
            rows.append(('    labels shown', '-', '', labels))
    seconds, labels = results['slow_start']
    rows.append(('Router, name server answers after 1.5 s: start to public', '-', '',
                 ms(seconds)))
    rows.append(('    labels shown', '-', '', labels))
    width = max(len(r[0]) for r in rows)
    print(f'{"":{width}}  {"floor_indicator":>16}  {"ipstatus":>16}  {"ipstatus Router":>16}')
    for label, floor, program, router in rows:
        print(f'{label:{width}}  {floor:>16}  {program:>16}  {router:>16}')


def inside(args):
    endpoints = h.Endpoints(args.watched_host, args.ipinfo_url, args.address_host,
                            '/cgi-bin/getip10.cgi', '')
    world = h.World(args.inside, args.namespace, args.program, endpoints)
    try:
        world.build_network()
        world.start_services()
        world.start_display()
        report(measure(world, args), args)
        return 0
    except h.Failure as failure:
        print(f'measure: {failure}')
        print(world.program_output())
        return 1
    finally:
        world.stop()


def main():
    parser = argparse.ArgumentParser(description='Measure ipstatus beside a minimal indicator.')
    parser.add_argument('--build-dir', default=os.path.join(ROOT, 'build-measure'))
    parser.add_argument('--idle', type=float, default=60)
    parser.add_argument('--samples', type=int, default=5)
    # Given by the outside half to the inside half.
    for hidden in ('--program', '--floor', '--watched-host', '--ipinfo-url', '--address-host',
                   '--inside', '--namespace'):
        parser.add_argument(hidden, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        sys.exit(inside(args))

    missing = h.missing_tools()
    if missing:
        sys.exit(f'measure: needs {missing}')
    build_dir = os.path.abspath(args.build_dir)
    build(build_dir)
    program = os.path.join(build_dir, 'bundle', 'bin', 'ipstatus')
    floor = os.path.join(build_dir, 'tools', 'floor_indicator')
    build_type = cache_value(build_dir, 'CMAKE_BUILD_TYPE', '?')
    print(f'ipstatus and floor_indicator built as {build_type} in {build_dir}; '
          f'{os.cpu_count()} CPUs; {args.samples} samples; {args.idle:g} s idle; ipstatus with '
          f'its default settings (the local address) and in Router mode', flush=True)
    command = [h.PYTHON, os.path.abspath(__file__), '--idle', str(args.idle),
               '--samples', str(args.samples), '--program', program, '--floor', floor,
               '--watched-host', cache_value(build_dir, 'IPSTATUS_WATCHED_HOST', 'ipinfo.io'),
               '--ipinfo-url', cache_value(build_dir, 'IPSTATUS_IPINFO_URL', 'http://ipinfo.io'),
               '--address-host', cache_value(build_dir, 'IPSTATUS_ADDRESS_HOST', 'api.ipify.org')]
    timeout = args.idle + 120 + 60 * args.samples
    sys.exit(h.outside(command, timeout))


if __name__ == '__main__':
    main()
