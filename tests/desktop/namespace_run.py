"""The outside half of a run of the built program, shared by the desktop and the end-to-end tests.

As root, in the machine's namespace, a run makes a network namespace with an /etc/netns folder of
its own and a work folder, starts the inside half there under `ip netns exec` on a private session
bus, and removes everything again however the inside half ends. This module imports nothing that
the machine may lack, so that a run can still say what it is missing.
"""
import contextlib
import importlib.util
import os
import shutil
import signal
import subprocess
import tempfile

PYTHON = '/usr/bin/python3'
SKIP = 77

# A session bus that starts no service but those a run puts into service_dir.
BUS_CONFIG = '''<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{service_dir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
'''


def missing_tools(tools=()):
    """What a run lacks (root, a program on PATH beside ip, Xvfb, xdpyinfo and dbus-run-session
    and the given tools, or Python's bus modules), or None when nothing is missing."""
    if os.geteuid() != 0:
        return 'root (to make a network namespace)'
    for tool in ('ip', 'Xvfb', 'xdpyinfo', 'dbus-run-session') + tuple(tools):
        if not shutil.which(tool):
            return tool
    if not all(importlib.util.find_spec(module) for module in ('dbus', 'gi')):
        return 'python3-dbus and python3-gi'
    return None


def add_lan(ip, device, address, gateway):
    """Brings up lo and a LAN with a default route, through ip (a function that runs an `ip`
    command in the namespace). The LAN is a veth pair DEVICE0/DEVICE1 with both ends inside: the
    route to the outside leads to the far end, which has no address, so whatever might be sent
    stays in the namespace."""
    ip('link', 'set', 'lo', 'up')
    ip('link', 'add', f'{device}0', 'type', 'veth', 'peer', 'name', f'{device}1')
    ip('addr', 'add', f'{address}/24', 'dev', f'{device}0')
    ip('link', 'set', f'{device}0', 'up')
    ip('link', 'set', f'{device}1', 'up')
    ip('route', 'add', 'default', 'via', gateway, 'dev', f'{device}0')


def remove_namespace(name, kill=False):
    """Removes the namespace and its /etc/netns folder; with kill, first kills every process
    still in it (left by a run whose runner was killed)."""
    if kill:
        pids = subprocess.run(['ip', 'netns', 'pids', name], capture_output=True, text=True,
                              timeout=30).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
    subprocess.run(['ip', 'netns', 'del', name], timeout=30, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    shutil.rmtree(f'/etc/netns/{name}', ignore_errors=True)


@contextlib.contextmanager
def namespace_and_work(namespace, work_prefix, resolver_options=None):
    """Makes the network namespace, with a hosts file that names only localhost and a
    resolv.conf that points at a loopback port where nothing listens (plus an `options` line
    when given), and a work folder; yields the work folder's path and removes both at the end."""
    work = tempfile.mkdtemp(prefix=work_prefix)
    try:
        subprocess.run(['ip', 'netns', 'add', namespace], check=True, timeout=30)
        etc = f'/etc/netns/{namespace}'
        os.makedirs(etc, exist_ok=True)
        # Both files must exist before `ip netns exec`, which bind-mounts them over /etc: names
        # resolve nowhere but here, at once, and an inside half may rewrite its hosts file in
        # place, never the machine's own.
        with open(f'{etc}/hosts', 'w') as f:
            f.write('127.0.0.1 localhost\n')
        with open(f'{etc}/resolv.conf', 'w') as f:
            f.write('nameserver 127.0.0.1\n')
            if resolver_options:
                f.write(f'options {resolver_options}\n')
        yield work
    finally:
        remove_namespace(namespace)
        shutil.rmtree(work, ignore_errors=True)


def run_inside(namespace, work, command, timeout, bus_services=None):
    """Runs command in the namespace on a private session bus, which starts on demand only the
    bus_services given (bus name -> command line); returns its exit status, or 1 when it has not
    ended within timeout seconds. Every process it started is gone when this returns."""
    services = os.path.join(work, 'services')
    os.makedirs(services)
    for name, service_command in (bus_services or {}).items():
        with open(os.path.join(services, name + '.service'), 'w') as f:
            f.write(f'[D-BUS Service]\nName={name}\nExec={service_command}\n')
    config = os.path.join(work, 'session.conf')
    with open(config, 'w') as f:
        f.write(BUS_CONFIG.format(service_dir=services))
    env = {'PATH': '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin',
           'LANG': 'C.UTF-8', 'LC_ALL': 'C.UTF-8'}
    command = ['ip', 'netns', 'exec', namespace, 'dbus-run-session', '--config-file', config,
               '--'] + command
    # A process group of its own: an overrun stops the whole group, program included.
    inner = subprocess.Popen(command, env=env, start_new_session=True)
    try:
        return inner.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        print(f'FAIL: the run did not end within {timeout} s', flush=True)
        return 1
    finally:
        try:
            os.killpg(inner.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        inner.wait()
