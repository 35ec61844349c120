"""The world around the built program, for end-to-end runs: a network namespace of its own with
the program's outside names mapped to web services played by the test, a private session bus on
which the test plays the desktop, and an Xvfb display.

A run has two halves. Outside (as root, in the machine's namespace) `outside` makes the namespace
and its /etc/netns folder, starts the inside half under `ip netns exec` and `dbus-run-session`,
and removes everything again however the inside half ends. Inside, `World` builds the namespace's
network, starts the services, the display and the program, and stops them all at the end.

Nothing here asks the machine's resolver or sends a packet outside the namespace: names resolve
from the namespace's own hosts file, DNS points at a loopback port where nothing listens, and the
services listen on addresses of the namespace's own devices.
"""
import json
import logging
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
# The desktop's side of the bus and the desktop session are shared with the desktop tests.
DESKTOP = os.path.join(HERE, '..', 'desktop')
sys.path.insert(0, DESKTOP)
import dbus  # noqa: E402
import desktop_bus  # noqa: E402
from desktop_bus import wait_until  # noqa: E402
from desktop_session import Failure, Session, check, run_case  # noqa: E402, F401
import name_server  # noqa: E402
import namespace_run  # noqa: E402
from namespace_run import PYTHON, SKIP, add_lan, remove_namespace  # noqa: E402, F401

# dbus-python reports, as errors, items that leave the bus while it looks at them; programs
# that the tests stop do just that.
logging.getLogger('dbus.proxies').setLevel(logging.CRITICAL)

NAMESPACE_PREFIX = 'ipse2e'
WORK_PREFIX = 'ipstatus-e2e-'

# The namespace's network: a LAN with a default route, and the services' addresses on a device
# of their own. All from the documentation ranges.
LAN_ADDRESS = '203.0.113.5'
LAN_GATEWAY = '203.0.113.1'
IPINFO_ADDRESS = '198.51.100.10'
ADDRESS_SERVICE_ADDRESS = '198.51.100.20'


class Endpoints:
    """The outside names the program was built with, and what the test expects of them."""

    def __init__(self, watched_host, ipinfo_url, address_host, address_path, version):
        self.watched_host = watched_host
        url = urllib.parse.urlsplit(ipinfo_url)
        self.ipinfo_host = url.hostname
        self.ipinfo_port = url.port or 80
        self.ipinfo_path = url.path or '/'
        self.address_host = address_host
        self.address_path = address_path
        self.version = version

    @staticmethod
    def add_arguments(parser):
        parser.add_argument('--watched-host', required=True)
        parser.add_argument('--ipinfo-url', required=True)
        parser.add_argument('--address-host', required=True)
        parser.add_argument('--address-path', required=True)
        parser.add_argument('--version', required=True)

    @staticmethod
    def from_arguments(args):
        return Endpoints(args.watched_host, args.ipinfo_url, args.address_host, args.address_path,
                         args.version)

    def arguments(self):
        return ['--watched-host', self.watched_host,
                '--ipinfo-url', f'http://{self.ipinfo_host}:{self.ipinfo_port}{self.ipinfo_path}',
                '--address-host', self.address_host, '--address-path', self.address_path,
                '--version', self.version]


# ---------------------------------------------------------------------------------------------
# Outside: the namespace, its /etc folder, and the inside half's lifetime.

def _sweep_stale_runs():
    """Removes what earlier runs made and could not remove (their runner was killed): their
    namespaces, with the processes still in them, and their work folders."""
    pattern = re.compile(rf'{NAMESPACE_PREFIX}(\d+)$')
    names = set(os.listdir('/run/netns')) if os.path.isdir('/run/netns') else set()
    names |= set(os.listdir('/etc/netns')) if os.path.isdir('/etc/netns') else set()
    for name in names:
        found = pattern.match(name)
        if found and not os.path.exists(f'/proc/{found.group(1)}'):
            remove_namespace(name, kill=True)
    work = re.compile(rf'{WORK_PREFIX}(\d+)-')
    temp = tempfile.gettempdir()
    for name in os.listdir(temp):
        found = work.match(name)
        if found and not os.path.exists(f'/proc/{found.group(1)}'):
            shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


def missing_tools():
    return namespace_run.missing_tools(('ps', 'sysctl'))


def outside(inside_command, timeout):
    """Runs inside_command (a list, to which `--inside WORK --namespace NAME` is added) in a new
    namespace on a private bus; returns its exit status. Whatever happens, the namespace, its
    /etc/netns folder, the work folder and every process the inside half started are gone when
    this returns."""
    _sweep_stale_runs()
    # A runner stopped from outside (as a test driver does on its time limit) still cleans up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    namespace = f'{NAMESPACE_PREFIX}{os.getpid()}'
    # A name the hosts file lacks fails after one quick try.
    with namespace_run.namespace_and_work(namespace, f'{WORK_PREFIX}{os.getpid()}-',
                                          resolver_options='timeout:1 attempts:1') as work:
        os.chmod(work, 0o755)
        command = inside_command + ['--inside', work, '--namespace', namespace]
        return namespace_run.run_inside(namespace, work, command, timeout)


# ---------------------------------------------------------------------------------------------
# Inside the namespace.

def ip(*arguments):
    result = subprocess.run(('ip',) + arguments, capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise Failure(f'ip {" ".join(arguments)}: {result.stderr.strip()}')
    return result.stdout


def sysctl(name, value):
    """Sets a kernel setting of the namespace (network settings are the namespace's own)."""
    result = subprocess.run(['sysctl', '-q', '-w', f'{name}={value}'], capture_output=True,
                            text=True, timeout=30)
    if result.returncode != 0:
        raise Failure(f'sysctl {name}={value}: {result.stderr.strip()}')


def memory_kib(pid, field='VmRSS'):
    """A process's memory figure from /proc: VmRSS (resident now), VmHWM (the most it has
    ever been resident)."""
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    ticks = os.sysconf('SC_CLK_TCK')
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


class Service:
    """One web service on one address of the namespace, answering as the test tells it."""

    def __init__(self, name, address, port, work):
        self.name = name
        self.address = address
        self.folder = os.path.join(work, 'service-' + name)
        os.makedirs(self.folder)
        self.answer({'default': {'action': 'reply', 'status': 404, 'body': 'not here'}})
        self.process = subprocess.Popen(
            [PYTHON, os.path.join(HERE, 'http_service.py'), address, str(port), self.folder],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, 'stderr'), 'w'))
        ready = os.path.join(self.folder, 'ready')
        wait_until(lambda: os.path.exists(ready) or self.process.poll() is not None, 10)
        check(os.path.exists(ready), f'the {name} service did not start')

    def answer(self, behaviour):
        """Sets how the service answers from the next connection on."""
        path = os.path.join(self.folder, 'behaviour.json')
        with open(path + '.new', 'w') as f:
            json.dump(behaviour, f)
        os.replace(path + '.new', path)

    def answer_path(self, path, **behaviour):
        self.answer({'paths': {path: behaviour},
                     'default': {'action': 'reply', 'status': 404, 'body': 'not here'}})

    def release(self, gate):
        """Lets the answers held back on that gate go."""
        open(os.path.join(self.folder, gate), 'w').close()

    def requests(self):
        try:
            with open(os.path.join(self.folder, 'requests.jsonl')) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def wait_requests(self, count, timeout=10):
        wait_until(lambda: len(self.requests()) >= count, timeout)
        check(len(self.requests()) >= count,
              f'the {self.name} service saw {len(self.requests())} requests, expected {count}')
        return self.requests()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def add_uplink(device, address, prefix):
    """A second uplink that is up, with an address of its own and no route yet: a veth pair
    DEVICE/DEVICEp, both ends inside the namespace."""
    ip('link', 'add', device, 'type', 'veth', 'peer', 'name', device + 'p')
    ip('link', 'set', device + 'p', 'up')
    ip('link', 'set', device, 'up')
    ip('addr', 'add', f'{address}/{prefix}', 'dev', device)


class World(Session):
    """A desktop session in the namespace, with the namespace's network and the web services."""

    def __init__(self, work, namespace, program, endpoints):
        super().__init__(work, program)
        self.namespace = namespace
        self.endpoints = endpoints
        self.services = []

    def build_network(self):
        """lo; a LAN device with the default route; the services' addresses on a device of
        their own; the outside names mapped to them."""
        add_lan(ip, 'lan', LAN_ADDRESS, LAN_GATEWAY)
        ip('link', 'add', 'srv0', 'type', 'ifb')
        ip('addr', 'add', f'{IPINFO_ADDRESS}/32', 'dev', 'srv0')
        ip('addr', 'add', f'{ADDRESS_SERVICE_ADDRESS}/32', 'dev', 'srv0')
        ip('link', 'set', 'srv0', 'up')
        self.hosts({self.endpoints.watched_host: IPINFO_ADDRESS,
                    self.endpoints.ipinfo_host: IPINFO_ADDRESS,
                    self.endpoints.address_host: ADDRESS_SERVICE_ADDRESS})

    def watched_host_beyond_gateway(self):
        """Makes the watched host reachable only through the default route, as a host out on the
        internet is, while the web services go on answering. In a default build the watched host
        is the IP-information service's own name, so both resolve to one address here, which is
        local. Policy routing tells the two apart: TCP to that address (a lookup) is delivered
        here as before, but any other route lookup for it (the one that decides reachability)
        finds the main table's default route or nothing. The local table, which would find the
        address first, moves behind these rules."""
        address = IPINFO_ADDRESS
        ip('rule', 'add', 'pref', '100', 'to', address, 'ipproto', 'tcp', 'lookup', 'local')
        ip('rule', 'add', 'pref', '101', 'to', address, 'lookup', 'main')
        ip('rule', 'add', 'pref', '102', 'to', address, 'unreachable')
        ip('rule', 'add', 'pref', '103', 'lookup', 'local')
        ip('rule', 'del', 'pref', '0')

    def disconnect(self, address=LAN_ADDRESS):
        """The LAN's address and default route go, as when a laptop leaves its network."""
        ip('route', 'del', 'default')
        ip('addr', 'del', f'{address}/24', 'dev', 'lan0')

    def reconnect(self, address):
        """The LAN comes back with that address and the default route."""
        ip('addr', 'add', f'{address}/24', 'dev', 'lan0')
        ip('route', 'add', 'default', 'via', LAN_GATEWAY, 'dev', 'lan0')

    def lan_link(self, up):
        """The LAN's link goes down, or comes up again with the default route that went with it."""
        ip('link', 'set', 'lan0', 'up' if up else 'down')
        if up:
            ip('route', 'replace', 'default', 'via', LAN_GATEWAY, 'dev', 'lan0')

    def lan_carrier(self, on):
        """The LAN's far end goes down or comes up: its link loses or regains the carrier, and
        keeps its address and routes all along."""
        ip('link', 'set', 'lan1', 'up' if on else 'down')

    def name_server(self, delay):
        """Moves name lookups from the hosts file (emptied: the watched host may share its name
        with a web service) to a name server stand-in on loopback, with glibc's default timeouts.
        It answers the watched host's and the IP-information service's names after delay
        seconds; with delay None it takes every question and answers none. The caller closes it."""
        self.hosts({})
        name_server.use(self.namespace)
        e = self.endpoints
        names = {} if delay is None else {e.watched_host: IPINFO_ADDRESS,
                                          e.ipinfo_host: IPINFO_ADDRESS}
        return name_server.NameServer(names, delay)

    def hosts(self, names):
        """Rewrites the namespace's hosts file in place (it is bind-mounted over /etc/hosts)."""
        lines = ['127.0.0.1 localhost'] + [f'{address} {name}' for name, address in names.items()]
        with open(f'/etc/netns/{self.namespace}/hosts', 'r+') as f:
            f.truncate(0)
            f.write('\n'.join(lines) + '\n')

    def start_services(self):
        e = self.endpoints
        self.ipinfo = Service('ipinfo', IPINFO_ADDRESS, e.ipinfo_port, self.work)
        self.services.append(self.ipinfo)
        self.address_service = Service('address', ADDRESS_SERVICE_ADDRESS, 80, self.work)
        self.services.append(self.address_service)

    def start_notification_server(self):
        """Starts the desktop's notification server, in a process of its own as on a desktop
        (the program asks it synchronously: played in this process, it would wait for the test
        while the test waits for the program). Returns a function that gives the calls it
        received, each (application, summary, body)."""
        path = os.path.join(self.work, 'notifications.jsonl')
        open(path, 'w').close()
        self.start_program([PYTHON, os.path.join(DESKTOP, 'desktop_bus.py'),
                            '--notification-service', path], 'notifications')
        bus = self.bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
        owned = wait_until(lambda: bus.NameHasOwner(desktop_bus.NOTIFICATIONS,
                                                    dbus_interface='org.freedesktop.DBus'), 10)
        check(owned, 'the notification server did not start')

        return lambda: desktop_bus.recorded_notifications(path)

    def stop(self):
        super().stop()
        for service in self.services:
            service.stop()

    def report(self):
        for service in self.services:
            print(f'--- {service.name} service requests ---')
            for request in service.requests():
                print(' ', request)
        super().report()


def registered_item(world, watcher, process, timeout=20, step=0.02):
    """The status item that process registered with the watcher."""
    bus = world.bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')

    def find():
        for name, path in watcher.items:
            try:
                pid = bus.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus')
            except dbus.exceptions.DBusException:
                continue  # an item whose program has ended
            if int(pid) == process.pid:
                return desktop_bus.StatusItem(world.bus, name, path)
        return None

    item = wait_until(lambda: find() or process.poll() is not None, timeout, step)
    check(isinstance(item, desktop_bus.StatusItem),
          f'no status item registered (process status {process.poll()})')
    return item
