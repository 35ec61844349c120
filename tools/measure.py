#!/usr/bin/python3
"""Measures the built program beside the floor: a minimal indicator (tools/floor_indicator.cpp)
that shows a fixed label with the same GTK and Ayatana AppIndicator libraries and nothing else.

    tools/measure.py [--build-dir DIR] [--idle SECONDS] [--samples N]   (scripts/measure runs it)

Builds both (configuring DIR as RelWithDebInfo if it is not configured yet), then, in one run in
a network namespace of its own with a private desktop session (the same as the end-to-end tests),
measures for each:
  - the time from start to the first label that shows the address, median of N starts;
  - resident memory (ps rss) and CPU time after SECONDS of idling beside each other;
  - for the program, the time from a network change (an address added and the default route
    moved to it) to the label that shows the new address, median and worst of N changes.
Prints a small table. Needs root and what the end-to-end tests need.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
import e2e_harness as h  # noqa: E402
from desktop_bus import Watcher, wait_until  # noqa: E402

STEP = 0.005  # how often the label is read while a time is being taken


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
    steps = [['cmake', '--build', build_dir, '--target', 'ipstatus', 'floor_indicator']]
    if not os.path.exists(os.path.join(build_dir, 'CMakeCache.txt')):
        steps.insert(0, ['cmake', '-S', ROOT, '-B', build_dir, '-G', 'Ninja',
                         '-DCMAKE_BUILD_TYPE=RelWithDebInfo'])
    for step in steps:
        # Quiet unless it fails: the table is what this prints.
        result = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            sys.exit(f'measure: {" ".join(step)} failed:\n{result.stdout}')


# ---------------------------------------------------------------------------------------------
# Inside the namespace.

def start_and_wait(world, watcher, command, name):
    """Starts a command; returns (process, item, seconds from start to the address label)."""
    started = time.monotonic()
    process = world.start_program(command, name)
    item = h.registered_item(world, watcher, process, step=STEP)
    wait_until(lambda: item.label() == h.LAN_ADDRESS, 20, STEP)
    h.check(item.label() == h.LAN_ADDRESS, f'{name} shows {item.label()!r}')
    return process, item, time.monotonic() - started


def stop(process):
    process.terminate()
    process.wait(timeout=10)


def ps(pid):
    rss, cputime = subprocess.run(['ps', '-o', 'rss=,cputime=', '-p', str(pid)],
                                  capture_output=True, text=True, check=True).stdout.split()
    return int(rss), cputime


def move_network(index):
    """Adds an uplink with an address of its own and moves the default route to it; returns the
    new address."""
    base = 16 * (index + 1)
    device = f'up{index}'
    h.ip('link', 'add', device, 'type', 'veth', 'peer', 'name', device + 'p')
    h.ip('link', 'set', device + 'p', 'up')
    h.ip('link', 'set', device, 'up')
    address = f'192.0.2.{base + 2}'
    h.ip('addr', 'add', f'{address}/28', 'dev', device)
    h.ip('route', 'replace', 'default', 'via', f'192.0.2.{base + 1}', 'dev', device)
    return address


def measure(world, args):
    watcher = Watcher(world.bus)
    world.start_notification_server()
    floor = [args.floor, h.LAN_ADDRESS]
    program = [world.program_path]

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

    # Both at once, idle, as on a desktop.
    floor_process, _, _ = start_and_wait(world, watcher, floor, 'floor')
    program_process, item, _ = start_and_wait(world, watcher, program, 'program')
    cpu_at_label = {p.pid: h.cpu_seconds(p.pid) for p in (floor_process, program_process)}
    wait_until(lambda: False, args.idle, 0.1)
    idle = {}
    for name, p in (('floor', floor_process), ('program', program_process)):
        rss, cputime = ps(p.pid)
        cpu = h.cpu_seconds(p.pid)
        idle[name] = (rss, cputime, cpu, cpu - cpu_at_label[p.pid])

    changes = []
    for index in range(args.samples):
        wait_until(lambda: False, 0.5, 0.1)
        started = time.monotonic()
        address = move_network(index)
        wait_until(lambda: item.label() == address, 5, STEP)
        h.check(item.label() == address, f'the label stayed {item.label()!r}')
        changes.append(time.monotonic() - started)
    return starts, idle, changes


def report(starts, idle, changes, args):
    def ms(seconds):
        return f'{seconds * 1000:.0f} ms'

    def median(values):
        return statistics.median(values)

    rows = [
        (f'start to address label (median of {args.samples})',
         ms(median(starts['floor'])), ms(median(starts['program']))),
        ('  fastest / slowest', f'{ms(min(starts["floor"]))} / {ms(max(starts["floor"]))}',
         f'{ms(min(starts["program"]))} / {ms(max(starts["program"]))}'),
        (f'resident memory after {args.idle:g} s idle (ps rss)',
         f'{idle["floor"][0] / 1024:.1f} MiB', f'{idle["program"][0] / 1024:.1f} MiB'),
        (f'CPU time after {args.idle:g} s idle (ps cputime)', idle['floor'][1],
         idle['program'][1]),
        ('  the same from /proc, in seconds', f'{idle["floor"][2]:.2f} s',
         f'{idle["program"][2]:.2f} s'),
        ('  of which while idle', f'{idle["floor"][3]:.2f} s', f'{idle["program"][3]:.2f} s'),
        (f'network change to new label (median of {args.samples})', '-',
         ms(median(changes))),
        ('  fastest / slowest', '-', f'{ms(min(changes))} / {ms(max(changes))}'),
    ]
    width = max(len(r[0]) for r in rows)
    print(f'{"":{width}}  {"floor_indicator":>16}  {"ipstatus":>16}')
    for label, floor, program in rows:
        print(f'{label:{width}}  {floor:>16}  {program:>16}')


def inside(args):
    endpoints = h.Endpoints(args.watched_host, args.ipinfo_url, args.address_host,
                            '/cgi-bin/getip10.cgi', '')
    world = h.World(args.inside, args.namespace, args.program, endpoints)
    try:
        world.build_network()
        world.start_services()
        world.start_display()
        report(*measure(world, args), args)
        return 0
    except h.Failure as failure:
        print(f'measure: {failure}')
        print(world.program_output())
        return 1
    finally:
        world.stop()


def main():
    parser = argparse.ArgumentParser(description='Measure ipstatus beside a minimal indicator.')
    parser.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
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
          f'its default settings (the local address)', flush=True)
    command = [h.PYTHON, os.path.abspath(__file__), '--idle', str(args.idle),
               '--samples', str(args.samples), '--program', program, '--floor', floor,
               '--watched-host', cache_value(build_dir, 'IPSTATUS_WATCHED_HOST', 'ipinfo.io'),
               '--ipinfo-url', cache_value(build_dir, 'IPSTATUS_IPINFO_URL', 'http://ipinfo.io'),
               '--address-host', cache_value(build_dir, 'IPSTATUS_ADDRESS_HOST', 'api.ipify.org')]
    timeout = args.idle + 60 + 20 * args.samples
    sys.exit(h.outside(command, timeout))


if __name__ == '__main__':
    main()
