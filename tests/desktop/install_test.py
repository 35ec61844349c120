#!/usr/bin/python3
"""Tests of the installed program: laid out under a temporary prefix, as a user or a packager
installs it, it must run as it does from the build tree.

    install_test.py CASE --build-dir DIR [--cmake CMAKE] [--cpack CPACK]

Cases:
  installed  `cmake --install` into a temporary prefix
  package    the Debian package that `cpack -G DEB` makes, unpacked into a temporary root

Each case checks the layout and the desktop entry (desktop-file-validate), then starts the
program as the entry's Exec names it, found on PATH in the prefix's bin, in a desktop session
like the desktop tests' (tests/desktop/desktop_test.py): a network namespace of its own, a private
session bus on which the test plays the status area, and Xvfb. With the colour icon chosen and
German texts asked for, its label, its icon (its pictures found) and its German menu (its
translation table found) must show, and each of the item's icons (none, colour, grey) must be
the item's own where a panel looks it up in an icon theme that holds the installed application
icon. Needs root; exits 77 (skipped) when a tool is missing.
"""
import argparse
import glob
import os
import shlex
import shutil
import subprocess
import sys

from desktop_session import Session, check, run_case
from desktop_test import ADDRESS, GATEWAY, icon_pixels, start_item
from namespace_run import PYTHON, SKIP, add_lan, missing_tools, namespace_and_work, run_inside

CASE_TIMEOUT = 100
PROGRAM = 'ipstatus'
SYSTEM_PATH = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
# What an install lays out under its prefix: the command that users start, and the program it
# starts, whose data lies in share/ipstatus.
COMMAND, EXECUTABLE = 'bin/ipstatus', 'libexec/ipstatus'
INSTALLED_FILES = [
    COMMAND,
    EXECUTABLE,
    'share/ipstatus/MenuImage2.png',
    'share/ipstatus/MenuMask2.png',
    'share/ipstatus/MenuGray2.png',
    'share/ipstatus/de.json',
    'share/applications/ipstatus.desktop',
]
# What the source tree holds that an install leaves out.
NOT_INSTALLED = ['share/ipstatus/draw-icons.sh', 'Resources']
# Libraries the package must depend on: those that dpkg-shlibdeps finds in the program (the
# command that starts it links no library of its own), and the HTTP stack, which the program may
# load only when it first needs it.
PACKAGE_DEPENDS = ['libc6', 'libgtk-3-0', 'libayatana-appindicator3-1', 'libnotify4', 'libcurl4']
# With German texts asked for, these menu entries show; those in the Display submenu with their
# check mark.
GERMAN_MENU = [
    ('Jetzt aktualisieren', None),
    (f'Lokale IP: {ADDRESS}', None),
    ('IP kopieren', None),
    ('Anzeige', None),
    ('Beenden', None),
    ('Farbiges Symbol "IP"', 1),
    ('IP anzeigen', 1),
    ('Land anzeigen', 0),
]
# A panel's look-up of a status item's icon, in a process of its own so that the icon theme
# sees the data folders it is given: GTK's icon theme of the display with the item's own folder
# appended, and the generic fallback that panels ask for. Prints the file found, or nothing.
PANEL_LOOKUP = '''
import sys
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
name, folder = sys.argv[1:]
theme = Gtk.IconTheme.get_default()
theme.append_search_path(folder)
found = theme.lookup_icon(name, 22, Gtk.IconLookupFlags.GENERIC_FALLBACK)
print(found.get_filename() if found else '')
'''


# ---------------------------------------------------------------------------------------------
# Outside: the install, its checks, the namespace.

def run(*command, timeout=120):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    check(result.returncode == 0,
          f'{" ".join(command)} ended with {result.returncode}:\n{result.stdout}{result.stderr}')
    return result.stdout


def install(build, cmake, work):
    """cmake --install into a prefix in the work folder; returns the prefix."""
    prefix = os.path.join(work, 'prefix')
    run(cmake, '--install', build, '--prefix', prefix)
    return prefix


def install_package(build, cpack, work):
    """Makes the Debian package, checks what it says of itself and unpacks it into a root in the
    work folder; returns the prefix the package installs to."""
    output = os.path.join(work, 'package')
    run(cpack, '-G', 'DEB', '--config', os.path.join(build, 'CPackConfig.cmake'), '-B', output,
        timeout=300)
    packages = glob.glob(os.path.join(output, '*.deb'))
    check(len(packages) == 1, f'cpack made {packages!r}')
    package = packages[0]
    check(run('dpkg-deb', '-f', package, 'Package').strip() == PROGRAM,
          f'the package is named {run("dpkg-deb", "-f", package, "Package")!r}')
    depends = run('dpkg-deb', '-f', package, 'Depends')
    named = {d.strip().split()[0] for d in depends.replace('|', ',').split(',') if d.strip()}
    for library in PACKAGE_DEPENDS:
        check(library in named, f'the package does not depend on {library}: {depends.strip()}')
    root = os.path.join(work, 'root')
    run('dpkg-deb', '-x', package, root)
    return os.path.join(root, 'usr')


def check_layout(prefix):
    for name in INSTALLED_FILES:
        check(os.path.isfile(os.path.join(prefix, name)), f'{name} is not installed')
    for name in (COMMAND, EXECUTABLE):
        check(os.access(os.path.join(prefix, name), os.X_OK), f'{name} is not executable')
    for name in NOT_INSTALLED:
        check(not os.path.exists(os.path.join(prefix, name)), f'{name} is installed')
    entry = desktop_entry(prefix)
    result = subprocess.run(['desktop-file-validate', entry_path(prefix)], capture_output=True,
                            text=True, timeout=30)
    check(result.returncode == 0 and not result.stdout.strip(),
          f'desktop-file-validate: {result.stdout}{result.stderr}')
    expected = {'Type': 'Application', 'Terminal': 'false', 'Icon': PROGRAM}
    for key, value in expected.items():
        check(entry.get(key) == value, f'the desktop entry has {key}={entry.get(key)!r}')
    check('Network' in entry.get('Categories', '').split(';'),
          f'the desktop entry has Categories={entry.get("Categories")!r}')
    icons = glob.glob(os.path.join(prefix, 'share/icons/hicolor/*/apps', PROGRAM + '.*'))
    check(icons, f'no icon {PROGRAM} in {prefix}/share/icons/hicolor')


def entry_path(prefix):
    return os.path.join(prefix, 'share', 'applications', PROGRAM + '.desktop')


def desktop_entry(prefix):
    """The keys of the entry's [Desktop Entry] group."""
    keys, group = {}, None
    with open(entry_path(prefix)) as f:
        for line in f:
            line = line.strip()
            if line.startswith('['):
                group = line
            elif group == '[Desktop Entry]' and '=' in line and not line.startswith('#'):
                key, value = line.split('=', 1)
                keys[key.strip()] = value.strip()
    return keys


def outside(case, build, cmake, cpack):
    needs = ('desktop-file-validate', 'xdotool')
    if case == 'package':
        needs += ('dpkg-deb', 'dpkg-shlibdeps', 'file')
    missing = missing_tools(needs)
    if missing:
        print(f'SKIP: needs {missing}')
        return SKIP
    namespace = f'ipsinst{os.getpid()}'
    with namespace_and_work(namespace, 'ipstatus-install-') as work:
        try:
            if case == 'installed':
                prefix = install(build, cmake, work)
            else:
                prefix = install_package(build, cpack, work)
            check_layout(prefix)
        except Exception as failure:
            print(f'FAIL: {case}: {failure}')
            return 1
        add_lan(lambda *arguments: run('ip', '-n', namespace, *arguments, timeout=30), 'ins',
                ADDRESS, GATEWAY)
        return run_inside(namespace, work,
                          [PYTHON, os.path.abspath(__file__), case, '--inside', work,
                           '--prefix', prefix], CASE_TIMEOUT)


# ---------------------------------------------------------------------------------------------
# Inside the namespace, on the private bus.

def command_of_entry(prefix):
    """The entry's Exec as a command line, without the field codes a launcher fills in."""
    words = shlex.split(desktop_entry(prefix).get('Exec', ''))
    return [w for w in words if not (len(w) == 2 and w.startswith('%'))]


def case_installed(session, prefix):
    """The entry's Exec, run with the prefix's bin on PATH, starts the installed program, which
    finds its pictures and its German texts beside itself."""
    from desktop_bus import wait_until
    command = command_of_entry(prefix)
    path = os.path.join(prefix, 'bin') + ':' + SYSTEM_PATH
    check(len(command) == 1, f'the entry runs {command!r}, expected the program alone')
    found = shutil.which(command[0], path=path)
    installed = os.path.join(prefix, 'bin', PROGRAM)
    check(found and os.path.samefile(found, installed),
          f'Exec={command[0]} finds {found!r}, not the installed {installed}')
    # Found on PATH, as a session's launcher finds it.
    session.program_path = command[0]
    session.env['PATH'] = path
    # German texts: a locale that is not C (C means untranslated) and German first.
    session.env.pop('LC_ALL', None)
    session.env.update(LANG='de_DE.UTF-8', LANGUAGE='de')

    _, item = start_item(session, {'DisplayIconColor': True})

    width, height, pixel = icon_pixels(item)
    check((width, height) == (44, 44), f'colour icon of {width}x{height} pixels')
    r, g, b, a = pixel(16, 18)
    check(a == 255 and b > r + 60, f'the colour icon is not blue inside: {(r, g, b, a)}')

    for label, mark in GERMAN_MENU:
        entry = item.find(label)
        if entry is None:
            wait_until(lambda: item.find(label), 5)
            entry = item.find(label)
        shown = ', '.join(e.label for e in item.menu())
        check(entry is not None, f'no menu entry {label!r} in: {shown}')
        if mark is not None:
            check(entry.mark == mark, f'{label!r} has the mark {entry.mark}, expected {mark}')

    check_each_icon_state(session, prefix, item)

    item.click('Beenden')
    status = session.wait_for_exit(15)
    check(status == 0, f'the program ended with {status} after Beenden')


def check_icon_as_panel_finds_it(session, prefix, item, state):
    """A panel of a desktop that has the program installed finds the item's current icon in the
    item's own folder: the installed application icon, which the icon theme holds, never stands
    in for it."""
    props = item.props()
    name, folder = str(props['IconName']), str(props['IconThemePath'])
    data = os.path.join(prefix, 'share') + ':/usr/local/share:/usr/share'
    result = subprocess.run([PYTHON, '-c', PANEL_LOOKUP, name, folder], capture_output=True,
                            text=True, timeout=30, env=dict(session.env, XDG_DATA_DIRS=data))
    check(result.returncode == 0, f'the icon look-up failed: {result.stderr}')
    found = result.stdout.strip()
    check(found == os.path.join(folder, name + '.png'),
          f'{state}: a panel finds {found!r} for the icon {name!r}, not the item\'s own in '
          f'{folder!r}')


def check_each_icon_state(session, prefix, item):
    """Each icon state as a panel finds it: colour (chosen at the start), grey, and none."""
    from desktop_bus import wait_until
    check_icon_as_panel_finds_it(session, prefix, item, 'colour icon')
    # The grey icon's item turns the colour icon off and the grey one on; chosen again, it
    # leaves no icon.
    for label, state in (('Graues Symbol "IP"', 'grey icon'), ('Graues Symbol "IP"', 'no icon')):
        before = str(item.prop('IconName'))
        item.click(label)
        wait_until(lambda: str(item.prop('IconName')) != before, 10)
        check(str(item.prop('IconName')) != before, f'{state}: the icon did not change')
        check_icon_as_panel_finds_it(session, prefix, item, state)


def inside(case, work, prefix):
    session = Session(work, os.path.join(prefix, 'bin', PROGRAM))
    return run_case(case, session, lambda: case_installed(session, prefix))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('case', choices=['installed', 'package'])
    parser.add_argument('--build-dir')
    parser.add_argument('--cmake', default='cmake')
    parser.add_argument('--cpack', default='cpack')
    parser.add_argument('--inside', metavar='WORK', help=argparse.SUPPRESS)
    parser.add_argument('--prefix', help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        sys.exit(inside(args.case, args.inside, args.prefix))
    if not args.build_dir:
        parser.error('--build-dir is needed')
    sys.exit(outside(args.case, os.path.abspath(args.build_dir), args.cmake, args.cpack))


if __name__ == '__main__':
    main()
