"""A desktop session for tests of the built program, shared by the desktop and the end-to-end
tests: the Session that runs Xvfb, the program and whatever else a case starts, in folders of its
own, and stops them all at the end; and run_case, which runs one case in it and reports.
"""
import json
import os
import random
import subprocess
import time
import traceback


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Session:
    """Xvfb (when wanted), the desktop's bus side and the program, all stopped at the end."""

    def __init__(self, work, program):
        self.work = work
        self.program_path = program
        self.children = []
        self.program = None
        self.stderr = None
        self.display = None
        self.env = {
            'PATH': os.environ['PATH'],
            'LANG': 'C.UTF-8',
            'LC_ALL': 'C.UTF-8',
            'DBUS_SESSION_BUS_ADDRESS': os.environ['DBUS_SESSION_BUS_ADDRESS'],
            'NO_AT_BRIDGE': '1',
            'GDK_BACKEND': 'x11',
            'GSETTINGS_BACKEND': 'memory',
        }
        for key, sub in (('HOME', 'home'), ('XDG_CONFIG_HOME', 'config'),
                         ('XDG_DATA_HOME', 'data'), ('XDG_CACHE_HOME', 'cache'),
                         ('XDG_RUNTIME_DIR', 'runtime')):
            path = os.path.join(work, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[key] = path
        import desktop_bus
        self.bus = desktop_bus.connect()

    @property
    def preferences_path(self):
        return os.path.join(self.env['XDG_CONFIG_HOME'], 'ipstatus', 'preferences.json')

    def write_preferences(self, values):
        os.makedirs(os.path.dirname(self.preferences_path), exist_ok=True)
        with open(self.preferences_path, 'w') as f:
            json.dump(values, f)

    def preferences(self):
        try:
            with open(self.preferences_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def start_display(self):
        # A display number of its own: Xvfb takes it with a lock file, shared by every namespace,
        # and stops at once when someone holds it already. Numbers far above the usual ones keep
        # out of the way of displays that others start by hand.
        numbers = random.sample(range(200, 30000), 8)
        for number in numbers:
            if os.path.exists(f'/tmp/.X{number}-lock'):
                continue
            # -noreset: the server keeps its state when its last client leaves, as a desktop's
            # does; among it the GL visuals that the first GTK client probed (loading Mesa) and
            # left on the root window for every later one.
            xvfb = subprocess.Popen(['Xvfb', f':{number}', '-nolisten', 'tcp', '-noreset',
                                     '-screen', '0', '800x600x24'], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            self.children.append(xvfb)
            if self._display_is_ours(xvfb, number):
                self.display = f':{number}'
                self.env['DISPLAY'] = self.display
                return
            xvfb.kill()
            xvfb.wait()
        raise Failure('Xvfb did not start')

    def _display_is_ours(self, xvfb, number):
        """True once the display answers and its lock file names our Xvfb."""
        def locked_by_us():
            try:
                with open(f'/tmp/.X{number}-lock') as f:
                    return int(f.read().strip() or 0) == xvfb.pid
            except (OSError, ValueError):
                return False

        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and xvfb.poll() is None:
            if locked_by_us():
                probe = subprocess.run(['xdpyinfo'], env=dict(self.env, DISPLAY=f':{number}'),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       timeout=10)
                if probe.returncode == 0:
                    return True
            time.sleep(0.05)
        return False

    def install_browser(self):
        """A default web browser that only writes down what it is asked to open."""
        opened = os.path.join(self.work, 'opened.txt')
        applications = os.path.join(self.env['XDG_DATA_HOME'], 'applications')
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, 'test-browser.desktop'), 'w') as f:
            f.write('[Desktop Entry]\nType=Application\nName=Test browser\n'
                    f'Exec=sh -c \'echo "$1" >> {opened}\' sh %u\n'
                    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n')
        with open(os.path.join(self.env['XDG_CONFIG_HOME'], 'mimeapps.list'), 'w') as f:
            f.write('[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n'
                    'x-scheme-handler/https=test-browser.desktop\n')
        return opened

    def start_program(self, command=None, name='program', launcher=()):
        """Starts the program (through launcher, a command that runs the program given after
        it), or another command in the program's environment; returns its process. Its standard
        error goes to NAME.err in the work folder."""
        stdout = open(os.path.join(self.work, name + '.out'), 'w+')
        stderr = open(os.path.join(self.work, name + '.err'), 'w+')
        process = subprocess.Popen(command or [*launcher, self.program_path], env=self.env,
                                   stdout=stdout,
                                   stderr=stderr, stdin=subprocess.DEVNULL)
        self.children.append(process)
        if command is None:
            self.program, self.stdout, self.stderr = process, stdout, stderr
        return process

    def program_output(self):
        if self.stderr is None:
            return '(not started)'
        self.stderr.flush()
        with open(self.stderr.name, errors='replace') as f:
            return f.read()

    def report(self):
        """Prints what tells why a case failed: the program's standard error."""
        print('--- program standard error ---')
        print(self.program_output())

    def wait_for_exit(self, timeout):
        """The program's exit status, or None while it still runs after timeout seconds."""
        from desktop_bus import wait_until
        wait_until(lambda: self.program.poll() is not None, timeout)
        return self.program.poll()

    def x(self, *command, timeout=10):
        """Runs an X client on the session's display; its standard output."""
        result = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        self.last_x_error = result.stderr
        return result.stdout

    def stop(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


def run_case(name, session, case):
    """Runs case(), prints whether it passed and returns the exit status. The session is stopped
    however the case ends; a failed case is followed by the session's report."""
    try:
        case()
        print(f'PASS: {name}')
        return 0
    except Failure as failure:
        print(f'FAIL: {name}: {failure}')
    except Exception:
        print(f'FAIL: {name}')
        traceback.print_exc()
    finally:
        session.stop()
    session.report()
    return 1
