#!/usr/bin/python3
"""Desktop tests of the built program: it runs as on a user's desktop, and the test plays the
desktop's part over the session bus.

    desktop_test.py CASE --program PATH

Each case runs in a session of its own: a network namespace made for it (so the local address is
known and nothing leaves the machine), a private session bus with no service that the bus could
start by itself, and an Xvfb display where the case needs one. Needs root (for the namespace),
Debian's /usr/bin/python3 with python3-dbus and python3-gi (and GdkPixbuf's typelib), Xvfb,
xdpyinfo, dbus-run-session, dbus-daemon, taskset, xdotool and xclip. Exits 77 (skipped) when any
of these is missing.
"""
import argparse
import os
import re
import subprocess
import sys
import time

from desktop_session import Session, check, run_case
from namespace_run import PYTHON, SKIP, add_lan, missing_tools, namespace_and_work, run_inside

HERE = os.path.dirname(os.path.abspath(__file__))
NOTIFICATIONS = 'org.freedesktop.Notifications'
# Where the notification server that the bus starts for a case records what it is asked to show.
NOTIFICATION_RECORD = 'notifications.jsonl'
# The namespace's one interface: the address the program must show, and its route's gateway.
ADDRESS = '10.211.7.42'
GATEWAY = '10.211.7.1'
# Room for the cases that wait for a status area that never comes (MESSAGE_BOX_WAIT).
CASE_TIMEOUT = 150


# ---------------------------------------------------------------------------------------------
# Outside: the namespace and the bus.

def outside(case, program):
    missing = missing_tools(('xdotool', 'xclip', 'taskset', 'dbus-daemon'))
    if missing:
        print(f'SKIP: needs {missing}')
        return SKIP
    if not os.access(program, os.X_OK):
        print(f'FAIL: no program at {program}')
        return 1
    namespace = f'ipsdesk{os.getpid()}'
    with namespace_and_work(namespace, 'ipstatus-desktop-') as work:
        add_lan(lambda *arguments: run('ip', '-n', namespace, *arguments), 'dsk', ADDRESS,
                GATEWAY)
        on_demand = ON_DEMAND_NOTIFICATIONS.get(case)
        return run_inside(namespace, work,
                          [PYTHON, os.path.abspath(__file__), case, '--program', program,
                           '--inside', work], CASE_TIMEOUT,
                          {NOTIFICATIONS: on_demand(work)} if on_demand else None)


def run(*command):
    subprocess.run(command, check=True, timeout=30, stdout=subprocess.DEVNULL)


# ---------------------------------------------------------------------------------------------
# Inside the namespace, on the private bus.

def registered_item(session, watcher, timeout=20):
    from desktop_bus import StatusItem, wait_until
    wait_until(lambda: watcher.items or session.program.poll() is not None, timeout)
    check(watcher.items, 'the program registered no status item')
    name, path = watcher.items[0]
    return StatusItem(session.bus, name, path)


def start_item(session, preferences=None, label=ADDRESS):
    """Starts a display and the program (with these preferences, when given) and waits until
    its status item shows label; returns the watcher and the item."""
    from desktop_bus import Watcher
    if preferences is not None:
        session.write_preferences(preferences)
    session.start_display()
    watcher = Watcher(session.bus)
    session.start_program()
    item = registered_item(session, watcher)
    wait_label(item, label)
    return watcher, item


def wait_label(item, expected, timeout=20):
    """Waits until the item shows expected, as its label and as its title (which hosts that draw
    no label show on hover)."""
    from desktop_bus import wait_until
    wait_until(lambda: item.label() == expected and item.title() == expected, timeout)
    check(item.label() == expected, f'label {item.label()!r:.200}, expected {expected!r:.200}')
    check(item.title() == expected, f'title {item.title()!r:.200}, expected {expected!r:.200}')


def wait_mark(item, label, mark, timeout=10):
    from desktop_bus import wait_until
    wait_until(lambda: (item.find(label).mark or 0) == mark, timeout)
    check((item.find(label).mark or 0) == mark, f'{label!r} mark {item.find(label).mark}')


def wait_preference(session, key, value, timeout=10):
    from desktop_bus import wait_until
    wait_until(lambda: session.preferences().get(key) == value, timeout)
    check(session.preferences().get(key) == value,
          f'preferences.json {session.preferences()!r}: expected {key} = {value!r}')


def icon_pixels(item):
    """The item's current icon as (width, height, pixel(x, y) -> (r, g, b, a))."""
    import gi
    gi.require_version('GdkPixbuf', '2.0')
    from gi.repository import GdkPixbuf
    props = item.props()
    name, folder = str(props['IconName']), str(props['IconThemePath'])
    check(name, 'the item has no icon name')
    path = os.path.join(folder, name + '.png')
    check(os.path.exists(path), f'icon {name!r} is not in {folder!r}')
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    data, stride = pixbuf.get_pixels(), pixbuf.get_rowstride()

    def pixel(x, y):
        offset = y * stride + x * 4
        return tuple(data[offset:offset + 4])

    return pixbuf.get_width(), pixbuf.get_height(), pixel


MAIN_MENU = [
    # label (or a pattern), enabled, mark (None: no place for one), opens the Display submenu
    ('Visit website', True, None, False),
    (re.compile(r'\d+\.\d+\.\d+'), False, None, False),
    None,
    ('Update now', True, None, False),
    (re.compile(r'Got last IP at .+'), False, None, False),
    (f'Local IP: {ADDRESS}', False, None, False),
    None,
    ('Copy IP', True, None, False),
    None,
    ('Display', True, None, True),
    ('Router', True, 0, False),
    None,
    ('Quit', True, None, False),
]

DISPLAY_MENU = [
    ('Color Icon "IP"', 0), ('Display IP', 1), ('Display IP from VPN', 0),
    ('Display User Name', 0), ('Display Country', 0), ('Display Computer Name', 0),
    ('Show Notification', 0), ('Gray Icon "IP"', 0), ('Text "IP"', 0), ('Use small font', 0),
    None,
    ('aaa.bbb.ccc.ddd', 1), ('bbb.ccc.ddd', 0), ('ccc.ddd', 0), ('ddd', 0),
    None,
    ('Show Multiple IPs', 0), ('Use last Network Interface in list', 0),
]


def compare_menu(entries, expected, where):
    shown = '\n'.join('  ' + e.describe() for e in entries)
    check(len(entries) == len(expected),
          f'{where}: {len(entries)} entries, expected {len(expected)}:\n{shown}')
    for index, (entry, want) in enumerate(zip(entries, expected), 1):
        what = f'{where} entry {index} ({entry.describe()})'
        if want is None:
            check(entry.separator, f'{what}: expected a separator')
            continue
        check(not entry.separator, f'{what}: a separator')
        label, enabled, mark, submenu = want
        if isinstance(label, str):
            check(entry.label == label, f'{what}: expected the label {label!r}')
        else:
            check(label.fullmatch(entry.label), f'{what}: expected a label like {label.pattern}')
        check(entry.enabled == enabled, f'{what}: expected enabled={enabled}')
        check(entry.mark == mark, f'{what}: expected mark {mark}')
        check(entry.opens_submenu == submenu and bool(entry.children) == submenu,
              f'{what}: expected submenu={submenu}')


# ---------------------------------------------------------------------------------------------
# The cases.

def case_label_and_menus(session):
    """After start the label is the local address, and the menus look as built."""
    from desktop_bus import Watcher, wait_until
    session.start_display()
    watcher = Watcher(session.bus)
    session.start_program()
    item = registered_item(session, watcher)
    check(str(item.prop('Id')) == 'ipstatus', f'item id {item.prop("Id")!r}')
    check(str(item.prop('Status')) == 'Active', f'item status {item.prop("Status")!r}')
    wait_label(item, ADDRESS)

    menu = item.menu()
    # The time item is stamped by the same refresh that set the label; wait for its title too.
    wait_until(lambda: item.menu()[4].label.startswith('Got last IP at '), 5)
    menu = item.menu()
    compare_menu(menu, MAIN_MENU, 'main menu')
    display = menu[9].children
    compare_menu(display, [None if d is None else (d[0], True, d[1], False)
                           for d in DISPLAY_MENU], 'Display submenu')

    # No icon chosen: a label-only item whose icon is blank, never a "missing icon" sign.
    width, height, pixel = icon_pixels(item)
    check(all(pixel(x, y)[3] == 0 for x in range(width) for y in range(height)),
          'the icon of a label-only item is not blank')


def case_commands(session):
    """Choosing items opens the web site, changes the label, the marks, the icon, the clipboard
    and the saved settings; Quit ends the program and the item goes."""
    from desktop_bus import wait_until
    opened = session.install_browser()
    watcher, item = start_item(session)

    item.click('Visit website')

    def browsed():
        try:
            with open(opened) as f:
                return f.read().split()
        except OSError:
            return []

    wait_until(browsed, 10)
    check(len(browsed()) == 1 and browsed()[0].startswith('http'),
          f'the browser was asked for {browsed()!r}')

    item.click('Text "IP"')
    wait_label(item, f'IP {ADDRESS}')
    wait_mark(item, 'Text "IP"', 1)
    wait_preference(session, 'DisplayText', True)

    item.click('ddd')
    wait_label(item, 'IP ' + ADDRESS.rsplit('.', 1)[1])
    wait_mark(item, 'ddd', 1)
    wait_mark(item, 'aaa.bbb.ccc.ddd', 0)
    wait_preference(session, 'DisplayLen', 3)
    # The panel keeps room for the longest of the latest labels, so the item does not jump about.
    guide = item.guide()
    check(guide == f'IP {ADDRESS}', f'label guide {guide!r}')

    # A small font is the panel's business: the text stays as it is.
    item.click('Use small font')
    wait_mark(item, 'Use small font', 1)
    wait_preference(session, 'SmallFont', True)
    check(item.label() == 'IP ' + ADDRESS.rsplit('.', 1)[1], f'label {item.label()!r}')

    # Choosing an item never lets the desktop flip a mark by itself: Display Country is turned
    # on and stays on exactly as the setting is.
    item.click('Display Country')
    wait_mark(item, 'Display Country', 1)
    wait_preference(session, 'DisplayCountry', True)

    before = str(item.prop('IconName'))
    item.click('Color Icon "IP"')
    wait_until(lambda: str(item.prop('IconName')) != before, 10)
    wait_mark(item, 'Color Icon "IP"', 1)
    width, height, pixel = icon_pixels(item)
    # The 44x36 picture in the middle of a square, as panels draw indicator icons.
    check((width, height) == (44, 44), f'colour icon of {width}x{height} pixels')
    check(pixel(0, 4)[3] == 0, 'the colour icon is not transparent outside its mask')
    r, g, b, a = pixel(16, 18)
    check(a == 255 and b > r + 60, f'the colour icon is not blue inside: {(r, g, b, a)}')

    colour = str(item.prop('IconName'))
    item.click('Gray Icon "IP"')
    wait_until(lambda: str(item.prop('IconName')) != colour, 10)
    wait_mark(item, 'Gray Icon "IP"', 1)
    wait_mark(item, 'Color Icon "IP"', 0)
    width, height, pixel = icon_pixels(item)
    check(pixel(0, 4)[3] == 0, 'the grey icon is not transparent outside its drawing')
    r, g, b, a = pixel(22, 7)
    check(a > 128 and max(r, g, b) - min(r, g, b) < 8, f'the grey icon is not grey: {(r, g, b, a)}')

    item.click('Copy IP')
    copied = ''
    deadline = time.monotonic() + 10
    while copied != ADDRESS and time.monotonic() < deadline:
        copied = session.x('xclip', '-o', '-selection', 'clipboard', timeout=5)
        wait_until(lambda: False, 0.1)
    check(copied == ADDRESS, f'the clipboard holds {copied!r} ({session.last_x_error.strip()})')

    item.click('Quit')
    status = session.wait_for_exit(15)
    check(status == 0, f'the program ended with {status} after Quit')
    wait_until(lambda: item.name in watcher.gone, 5)
    check(item.name in watcher.gone, 'the status item is still on the bus after Quit')


def case_notification(session):
    """A new status text is announced once, as plain text."""
    from desktop_bus import Notifications, wait_until
    notifications = Notifications(session.bus)
    _, item = start_item(session, {'Notify': True, 'ExtraText': '<b>&'}, f'{ADDRESS} <b>&')
    wait_until(lambda: notifications.calls, 10)
    check(notifications.calls == [('ipstatus', 'New IP', f'{ADDRESS} &lt;b&gt;&amp;')],
          f'notifications {notifications.calls!r}')
    # The same text again is no news.
    item.click('Update now')
    wait_until(lambda: False, 2)
    check(len(notifications.calls) == 1, f'notifications {notifications.calls!r}')


def case_notification_on_demand(session):
    """A notification server that is not running yet is started, and then shows the
    notification; the program goes on meanwhile."""
    from desktop_bus import recorded_notifications, wait_until
    start_item(session, {'Notify': True})
    record = os.path.join(session.work, NOTIFICATION_RECORD)

    def calls():
        return recorded_notifications(record)

    wait_until(calls, 20)
    check(calls() == [('ipstatus', 'New IP', ADDRESS)], f'notifications {calls()!r}')


def case_notification_service_hangs(session):
    """While the bus waits for a notification server that does not come up, the program goes
    on answering: a command changes the label at once."""
    _, item = start_item(session, {'Notify': True})
    item.click('Text "IP"')
    # The bus gives up on the server only after many seconds.
    wait_label(item, f'IP {ADDRESS}', timeout=3)


def case_notification_service_silent(session):
    """A running notification server that never answers does not hold the program: a command
    changes the label at once, and the next new text is offered too."""
    from desktop_bus import wait_until
    silent = subprocess.Popen([PYTHON, os.path.join(HERE, 'desktop_bus.py'),
                               '--silent-notification-service', '60'], env=session.env)
    try:
        wait_until(lambda: session.bus.name_has_owner(NOTIFICATIONS), 10)
        _, item = start_item(session, {'Notify': True})
        item.click('Text "IP"')
        wait_label(item, f'IP {ADDRESS}', timeout=3)
        item.click('Text "IP"')
        wait_label(item, ADDRESS, timeout=3)
    finally:
        silent.kill()
        silent.wait()


# The program waits about 30 s for a status area before it says there is none; the rest is room
# for a loaded machine.
MESSAGE_BOX_WAIT = 90


def shown_message_box(session):
    """The program's message box window, or '' when none shows."""
    return session.x('xdotool', 'search', '--onlyvisible', '--name', '^ipstatus$').strip()


def message_box(session):
    """Starts a display and the program, with nothing to show a status item; waits for the
    program's message box and returns its window."""
    session.start_display()
    session.start_program()
    box = ''
    deadline = time.monotonic() + MESSAGE_BOX_WAIT
    while not box and time.monotonic() < deadline and session.program.poll() is None:
        box = shown_message_box(session)
        time.sleep(0.2)
    check(box, f'no message box appeared (program status {session.program.poll()})')
    return box.split()[0]


def program_on_bus(session, bus, timeout=20):
    """Waits until the program has connected to the session bus (bus, the test's connection to
    it): it is in its opening handler then, looking for a status area."""
    import dbus
    from desktop_bus import wait_until

    def connected():
        for name in bus.list_names():
            if not name.startswith(':'):
                continue
            try:
                pid = bus.call_blocking(
                    'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                    'GetConnectionUnixProcessID', 's', (name,))
            except dbus.exceptions.DBusException:
                continue  # gone meanwhile
            if pid == session.program.pid:
                return True
        return False

    wait_until(lambda: connected() or session.program.poll() is not None, timeout)
    check(connected(), f'the program is not on the bus (status {session.program.poll()})')


# At login the panel starts beside the program; here it comes up half a second after it.
PANEL_LATE_BY = 0.5


def own_tray_selection(display):
    """Takes the X selection that an XEmbed tray manager (an X11 notification area) holds for
    screen 0, as a panel's tray does when it comes up; it stays taken while the returned
    connection is open. Through libX11 itself: nothing else here can take an arbitrary
    selection."""
    import ctypes
    x11 = ctypes.CDLL('libX11.so.6')
    pointer, xid = ctypes.c_void_p, ctypes.c_ulong
    x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = pointer, [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype, x11.XDefaultRootWindow.argtypes = xid, [pointer]
    x11.XCreateSimpleWindow.restype = xid
    x11.XCreateSimpleWindow.argtypes = [pointer, xid] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 \
        + [xid] * 2
    x11.XInternAtom.restype, x11.XInternAtom.argtypes = xid, [pointer, ctypes.c_char_p, ctypes.c_int]
    x11.XSetSelectionOwner.argtypes = [pointer, xid, xid, xid]
    x11.XGetSelectionOwner.restype, x11.XGetSelectionOwner.argtypes = xid, [pointer, xid]
    connection = x11.XOpenDisplay(display.encode())
    check(connection, f'cannot open the display {display}')
    window = x11.XCreateSimpleWindow(connection, x11.XDefaultRootWindow(connection), 0, 0, 1, 1,
                                     0, 0, 0)
    selection = x11.XInternAtom(connection, b'_NET_SYSTEM_TRAY_S0', 0)
    x11.XSetSelectionOwner(connection, selection, window, 0)  # 0: the current time
    # A round trip: the selection is taken once this answers.
    check(x11.XGetSelectionOwner(connection, selection) == window, 'the tray selection is not ours')
    return x11, connection


def shown_in_tray(session, label):
    """Whether the program has put an icon titled label into the tray: the window that waits to
    be embedded there."""
    pattern = '^' + re.escape(label) + '$'
    return session.x('xdotool', 'search', '--name', pattern).strip()


def status_area_comes_late(session, comes):
    """A status area that comes up after the program is waited for: the item shows as soon as it
    is there, and no message box ever shows. What comes: 'watcher', a watcher with its host;
    'host', the host of a watcher that is there from the start (the indicator service started
    before the panel); 'tray', an X11 tray manager, and no watcher at all."""
    from desktop_bus import Watcher, wait_until
    session.start_display()
    watcher = Watcher(session.bus, host=False) if comes == 'host' else None
    session.start_program()
    program_on_bus(session, session.bus)
    wait_until(lambda: False, PANEL_LATE_BY)
    if comes == 'tray':
        own_tray_selection(session.display)  # taken until the case ends
        wait_until(lambda: shown_in_tray(session, ADDRESS) or session.program.poll() is not None,
                   20)
        check(shown_in_tray(session, ADDRESS), 'no icon of the program in the tray')
    else:
        if comes == 'host':
            watcher.register_host()
        else:
            watcher = Watcher(session.bus)
        wait_label(registered_item(session, watcher), ADDRESS)
    check(not shown_message_box(session), 'a message box shows beside the item')
    check(session.program.poll() is None, f'the program ended with {session.program.poll()}')


# case -> what comes after the program (see status_area_comes_late)
LATE_STATUS_AREAS = {
    'status_area_comes_late': 'watcher',
    'host_comes_late': 'host',
    'tray_comes_late': 'tray',
}


def quit_while_waiting(session, how):
    """A quit while the program waits for a status area ends it at once through its quit path:
    status 0, and no message box in between. How: 'signal', SIGTERM; 'bus', the session bus goes
    away."""
    import signal
    from desktop_bus import wait_until
    bus = session.bus
    if how == 'bus':
        daemon, bus = bus_to_lose(session)
    session.start_display()
    session.start_program()
    program_on_bus(session, bus)
    wait_until(lambda: False, PANEL_LATE_BY)
    check(not shown_message_box(session), 'a message box shows at once: nothing waited')
    if how == 'signal':
        session.program.send_signal(signal.SIGTERM)
    else:
        daemon.kill()
        daemon.wait()
    # Well within the wait for a status area, which a quit must cut short.
    status = session.wait_for_exit(20)
    check(status == 0, f'the program ended with {status} ({how}; None: still running)')
    if how == 'bus':
        check('session bus' in session.program_output(), 'no word of the lost bus on standard error')
    check(not icon_folders(session), f'icon folders left: {icon_folders(session)}')


# case -> how the quit comes (see quit_while_waiting)
QUITS_WHILE_WAITING = {
    'quit_signal_while_waiting': 'signal',
    'bus_lost_while_waiting': 'bus',
}


def case_no_status_area(session):
    """With a display but nothing to show a status item, the program waits for one in vain, then
    says so in a message box and ends with status 0 once the box is answered."""
    from desktop_bus import wait_until
    window = message_box(session)
    # No window manager gives it the focus: give it, then answer.
    session.x('xdotool', 'windowfocus', window)
    wait_until(lambda: False, 0.3)
    session.x('xdotool', 'key', '--clearmodifiers', 'Return')
    status = session.wait_for_exit(15)
    check(status == 0, f'the program ended with {status}')


def case_message_box_signal(session):
    """SIGTERM ends the program also while its message box waits for an answer, as Quit does."""
    import signal
    message_box(session)
    session.program.send_signal(signal.SIGTERM)
    status = session.wait_for_exit(10)
    check(status == 0, f'the program ended with {status} after SIGTERM (None: still running)')


def case_no_display(session):
    """Without a display the message goes to standard error and the program ends with 0."""
    session.start_program()
    status = session.wait_for_exit(20)
    check(status == 0, f'the program ended with {status}')
    check('Your Mac OS X version is too old.' in session.program_output(),
          'the message is not on standard error')


def case_label_guide_follows_labels(session):
    """The room the panel keeps for the label follows the labels shown lately: one long label
    does not widen the item for good."""
    extra = [f'10.212.{n}.1' for n in range(12)]
    for number, address in enumerate(extra):
        run('ip', 'link', 'add', f'ifbx{number}', 'type', 'ifb')
        run('ip', 'addr', 'add', f'{address}/24', 'dev', f'ifbx{number}')
        run('ip', 'link', 'set', f'ifbx{number}', 'up')
    from desktop_bus import Watcher, wait_until
    session.write_preferences({'ShowMultipe': True})
    session.start_display()
    watcher = Watcher(session.bus)
    session.start_program()
    item = registered_item(session, watcher)
    wait_until(lambda: all(a in item.label() for a in extra + [ADDRESS]), 20)
    long_label = item.label()
    check(all(a in long_label for a in extra + [ADDRESS]), f'label {long_label!r}')
    check(item.guide() == long_label, f'guide {item.guide()!r}, label {long_label!r}')

    item.click('Show Multiple IPs')
    wait_label(item, ADDRESS)
    for label in [f'IP {ADDRESS}', ADDRESS] * 2:
        item.click('Text "IP"')
        wait_label(item, label)
    check(item.guide() == f'IP {ADDRESS}',
          f'guide {item.guide()!r} after four short labels (the long one was {long_label!r})')


def case_huge_extra_text(session):
    """An extra text of many megabytes, more than the session bus takes in one message: the item
    still shows, with as much of the text as a panel can use, its "New IP" notification is as
    short, and the program keeps running."""
    from desktop_bus import Notifications, wait_until
    notifications = Notifications(session.bus)
    extra = '\u00fc' * 12_000_000  # 24 MB of UTF-8, two bytes a character
    _, item = start_item(session, {'ExtraText': extra, 'Notify': True},
                         (f'{ADDRESS} ' + extra)[:2000] + '\u2026')
    wait_until(lambda: notifications.calls, 10)
    check(notifications.calls and notifications.calls[0][2] == item.label(),
          f'notifications {[(n[1], len(n[2])) for n in notifications.calls]}')
    check(len(item.guide()) <= 2001, f'a label guide of {len(item.guide())} characters')
    item.click('Text "IP"')
    wait_label(item, (f'IP {ADDRESS} ' + extra)[:2000] + '\u2026')
    check(session.program.poll() is None, f'the program ended with {session.program.poll()}')


def icon_folders(session):
    runtime = session.env['XDG_RUNTIME_DIR']
    return sorted(n for n in os.listdir(runtime) if n.startswith('ipstatus-icons-'))


def bus_to_lose(session):
    """A second session bus, which the program started next will use and the case can take away;
    returns its daemon and the test's connection to it."""
    import dbus.bus
    daemon = subprocess.Popen(['dbus-daemon', '--config-file',
                               os.path.join(session.work, 'session.conf'), '--nofork',
                               '--print-address=1'], stdout=subprocess.PIPE, text=True,
                              env=session.env)
    session.children.append(daemon)
    address = daemon.stdout.readline().strip()
    check(address, 'the second bus did not start')
    bus = dbus.bus.BusConnection(address)
    bus.set_exit_on_disconnect(False)
    session.env['DBUS_SESSION_BUS_ADDRESS'] = address
    return daemon, bus


def case_session_bus_lost(session):
    """When the session bus goes away the program says so and ends through its quit path: status
    0, its icon files removed."""
    from desktop_bus import StatusItem, Watcher, wait_until
    daemon, bus = bus_to_lose(session)
    watcher = Watcher(bus)
    session.start_display()
    session.start_program()
    wait_until(lambda: watcher.items or session.program.poll() is not None, 20)
    check(watcher.items, 'the program registered no status item')
    wait_label(StatusItem(bus, *watcher.items[0]), ADDRESS)
    check(len(icon_folders(session)) == 1, f'icon folders {icon_folders(session)}')

    daemon.kill()
    daemon.wait()
    status = session.wait_for_exit(15)
    check(status == 0, f'the program ended with {status} when its bus went away')
    check('session bus' in session.program_output(), 'no word of the lost bus on standard error')
    check(not icon_folders(session), f'icon folders left: {icon_folders(session)}')


QUIT_ROUNDS = 10


def bus_thread_only_while_main_waits(pid):
    """Sets the order in which the program's threads run on the one processor it is pinned to:
    its main thread at real-time priority 2, its bus thread at 1, both above everything else on
    the machine. The bus thread, which sends the program's answers, then runs only while the main
    thread waits, and then at once, however busy the machine is. False when real-time priorities
    cannot be had here."""
    threads = f'/proc/{pid}/task'
    try:
        for thread in os.listdir(threads):
            with open(f'{threads}/{thread}/comm') as f:
                name = f.read().strip()
            if int(thread) == pid:
                os.sched_setscheduler(int(thread), os.SCHED_FIFO, os.sched_param(2))
            elif name == 'gdbus':
                os.sched_setscheduler(int(thread), os.SCHED_FIFO, os.sched_param(1))
    except PermissionError:
        return False
    return True


def case_quit_answers_menu(session):
    """The desktop's menu call that chose Quit gets its answer before the program ends; a
    program that ends first leaves the panel waiting for one. The answer leaves from GDBus's own
    thread, which on an idle machine mostly wins the race against the end of the process. So here
    the bus thread runs only while the main thread waits, and the runtime folder (where the
    icon files go at the end) is a tmpfs, as on a desktop, so that removing them waits for no
    disk: a program that ends without waiting for the answer to leave then loses it, one that
    waits gets it out at once, whatever else the machine is doing. The test waits for the
    answer, not for a time: it fails only when the program ended without it. Ten runs."""
    from desktop_bus import StatusItem, Watcher, wait_until
    import dbus
    # `ip netns exec` gave this process a mount namespace of its own: the mount ends with it.
    run('mount', '-t', 'tmpfs', '-o', 'mode=0700', 'tmpfs', session.env['XDG_RUNTIME_DIR'])
    one_processor = ('taskset', '-c', str(max(os.sched_getaffinity(0))))
    session.start_display()
    watcher = Watcher(session.bus)
    for round in range(1, QUIT_ROUNDS + 1):
        before = len(watcher.items)
        session.start_program(launcher=one_processor)
        wait_until(lambda: len(watcher.items) > before or session.program.poll() is not None, 20)
        check(len(watcher.items) > before, f'run {round}: no status item registered')
        item = StatusItem(session.bus, *watcher.items[-1])
        wait_label(item, ADDRESS)
        if not bus_thread_only_while_main_waits(session.program.pid) and round == 1:
            print('NOTE: no real-time priorities here: a lost answer may go unnoticed')
        unanswered = None
        try:
            item.click_answered('Quit', timeout=30)
        except dbus.exceptions.DBusException as error:
            unanswered = error
        check(unanswered is None, f'run {round}: the Quit click was not answered: {unanswered}')
        status = session.wait_for_exit(15)
        check(status == 0, f'run {round}: the program ended with {status} after Quit')


def case_quit_signals(session):
    """SIGTERM, SIGINT and SIGHUP end the program as Quit does (status 0, item and icon files
    gone); the icon folder that a run killed outright left behind goes at the next start, the
    folder of a run still going never."""
    import signal
    from desktop_bus import StatusItem, Watcher, wait_until
    runtime = session.env['XDG_RUNTIME_DIR']
    # What a run killed with SIGKILL leaves: its folder with the lock nobody holds any more.
    ended = os.path.join(runtime, 'ipstatus-icons-ended')
    os.mkdir(ended, 0o700)
    for name in ('.lock', 'ipstatus_item_1_1.png'):
        open(os.path.join(ended, name), 'w').close()

    session.start_display()
    watcher = Watcher(session.bus)
    for number, sent in enumerate((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)):
        before = len(watcher.items)
        session.start_program()
        wait_until(lambda: len(watcher.items) > before or session.program.poll() is not None, 20)
        check(len(watcher.items) > before, f'{sent.name}: no status item registered')
        item = StatusItem(session.bus, *watcher.items[-1])
        wait_label(item, ADDRESS)
        folders = icon_folders(session)
        check(len(folders) == 1 and folders[0] != 'ipstatus-icons-ended',
              f'{sent.name}: icon folders {folders}')
        session.program.send_signal(sent)
        status = session.wait_for_exit(15)
        check(status == 0, f'the program ended with {status} after {sent.name}')
        check(not icon_folders(session), f'{sent.name}: icon folders left: {icon_folders(session)}')
        wait_until(lambda: item.name in watcher.gone, 5)
        check(item.name in watcher.gone, f'{sent.name}: the status item is still on the bus')

    # A running instance's folder survives the start of another.
    first = session.start_program()
    wait_until(lambda: len(icon_folders(session)) == 1, 20)
    kept = icon_folders(session)
    second = session.start_program(name='second')
    wait_until(lambda: len(icon_folders(session)) == 2 or second.poll() is not None, 20)
    check(len(icon_folders(session)) == 2 and set(kept) <= set(icon_folders(session)),
          f'icon folders {icon_folders(session)} (the first run had {kept})')
    for process in (first, second):
        process.terminate()
        process.wait(timeout=15)
    check(not icon_folders(session), f'icon folders left: {icon_folders(session)}')


# Delays (in milliseconds) from the program's first step of its own to a quit signal: many at
# once, while the start-up still sets things up, then into the opening and past it.
EARLY_SIGNAL_DELAYS = (0,) * 12 + (0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500)
# Delays from the moment the command has started the program, whose libraries the dynamic loader
# is then mapping for some tens of milliseconds before any of its code runs, to a quit signal.
LOADING_SIGNAL_DELAYS = (0,) * 6 + (1, 2, 3, 5, 8, 10, 15, 20, 25, 30, 40, 60, 100)


def started_its_own_work(pid):
    """True once the process holds an event descriptor: the wake-up of a main loop, the first
    thing the program makes itself. Before that the dynamic loader is still at work, and no code
    of the program has run that could take a signal."""
    try:
        descriptors = os.listdir(f'/proc/{pid}/fd')
    except OSError:
        return False
    for descriptor in descriptors:
        try:
            if os.readlink(f'/proc/{pid}/fd/{descriptor}') == 'anon_inode:[eventfd]':
                return True
        except OSError:
            pass
    return False


def the_program(session):
    """The program that the command started by the tests (<bundle>/bin/ipstatus) starts:
    <bundle>/libexec/ipstatus."""
    bundle = os.path.dirname(os.path.dirname(os.path.realpath(session.program_path)))
    program = os.path.join(bundle, 'libexec', 'ipstatus')
    check(os.access(program, os.X_OK), f'no program at {program}')
    return os.path.realpath(program)


def runs(pid, program):
    """True once the process runs program: the command has started it, and the dynamic loader
    is loading its libraries."""
    try:
        return os.readlink(f'/proc/{pid}/exe') == program
    except OSError:
        return False


def quit_signals_from(session, moment, delays, where_from, step):
    """Starts the program once per delay, waits (polling every step seconds) until moment(pid)
    holds, sends a quit signal (TERM, INT, HUP in turn) after the delay and checks that the
    program ends through the quit path: status 0, no icon folder left, no status item on the
    bus."""
    import signal
    from desktop_bus import Watcher, wait_until
    session.start_display()
    watcher = Watcher(session.bus)
    quit_signals = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
    for number, delay in enumerate(delays):
        sent = quit_signals[number % len(quit_signals)]
        where = f'{sent.name} {delay} ms after {where_from}'
        program = session.start_program()
        deadline = time.monotonic() + 20
        while (not moment(program.pid) and program.poll() is None
               and time.monotonic() < deadline):
            if step:
                time.sleep(step)
        check(program.poll() is None and moment(program.pid),
              f'{where}: the program never got that far (status {program.poll()})')
        if delay:
            time.sleep(delay / 1000)
        program.send_signal(sent)
        status = session.wait_for_exit(15)
        check(status == 0, f'{where}: the program ended with {status} (None: still running; '
                           'negative: killed by the signal)')
        check(not icon_folders(session), f'{where}: icon folders left: {icon_folders(session)}')
        # An item it had placed is off the bus too.
        wait_until(lambda: all(name in watcher.gone for name, _ in watcher.items), 5)
        check(all(name in watcher.gone for name, _ in watcher.items),
              f'{where}: a status item is still on the bus')


def case_quit_signals_at_start(session):
    """A quit signal at any moment of the start-up, from the program's first step on, ends it
    through the quit path: status 0, no icon folder left. Whatever the delay, the same outcome;
    the earliest ones come while the program is still making its parts. Polled without a pause:
    the earliest moment is the one that matters."""
    quit_signals_from(session, started_its_own_work, EARLY_SIGNAL_DELAYS, 'the first step', 0)


def case_quit_signals_while_loading(session):
    """A quit signal while the program's libraries are still being loaded, before any of its own
    code runs, ends it through the quit path too: the command that the desktop starts holds the
    signals from its first step and starts the program with them held, and the program takes
    them once its handlers are in place. Without that, the signal's default action kills the
    program while the loader works."""
    program = the_program(session)
    quit_signals_from(session, lambda pid: runs(pid, program), LOADING_SIGNAL_DELAYS,
                      'the program was started', 0.001)


def signal_mask(pid, field):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1], 16)
    return 0


def case_ignored_signals(session):
    """Signals ignored by whoever starts the program (nohup for HUP, a script that ignores
    Ctrl+C) stay ignored: HUP and INT leave it running, TERM still ends it through the quit
    path."""
    import signal
    from desktop_bus import Watcher
    session.start_display()
    watcher = Watcher(session.bus)
    session.start_program(launcher=('sh', '-c', 'trap "" HUP INT; exec "$0"'))
    item = registered_item(session, watcher)
    wait_label(item, ADDRESS)
    pid = session.program.pid
    for sent in (signal.SIGHUP, signal.SIGINT):
        bit = 1 << (sent - 1)
        check(signal_mask(pid, 'SigIgn') & bit and not signal_mask(pid, 'SigCgt') & bit,
              f'{sent.name} is no longer ignored')
        session.program.send_signal(sent)
    check(signal_mask(pid, 'SigCgt') & (1 << (signal.SIGTERM - 1)), 'SIGTERM is not taken')
    # Still there and answering after both.
    item.click_answered('Update now')
    check(session.program.poll() is None,
          f'the program ended with {session.program.poll()} on an ignored signal')
    session.program.send_signal(signal.SIGTERM)
    status = session.wait_for_exit(15)
    check(status == 0, f'the program ended with {status} after SIGTERM')
    check(not icon_folders(session), f'icon folders left: {icon_folders(session)}')


def recording_notification_server(work):
    """A notification server that records what it is asked to show in the work folder."""
    return (f'{PYTHON} {os.path.join(HERE, "desktop_bus.py")} --notification-service '
            f'{os.path.join(work, NOTIFICATION_RECORD)}')


# Notification servers that the bus starts only when someone asks for one, for a case:
# case -> the server's command line, given the work folder.
ON_DEMAND_NOTIFICATIONS = {
    'notification_on_demand': recording_notification_server,
    # One that never comes up.
    'notification_service_hangs': lambda work: '/bin/sleep 60',
}

CASES = {
    'label_and_menus': case_label_and_menus,
    'commands': case_commands,
    'notification': case_notification,
    'notification_on_demand': case_notification_on_demand,
    'notification_service_hangs': case_notification_service_hangs,
    'notification_service_silent': case_notification_service_silent,
    'no_status_area': case_no_status_area,
    'no_display': case_no_display,
    'label_guide_follows_labels': case_label_guide_follows_labels,
    'huge_extra_text': case_huge_extra_text,
    'session_bus_lost': case_session_bus_lost,
    'quit_answers_menu': case_quit_answers_menu,
    'quit_signals': case_quit_signals,
    'message_box_signal': case_message_box_signal,
    'quit_signals_at_start': case_quit_signals_at_start,
    'quit_signals_while_loading': case_quit_signals_while_loading,
    'ignored_signals': case_ignored_signals,
}
CASES.update({case: lambda session, comes=comes: status_area_comes_late(session, comes)
              for case, comes in LATE_STATUS_AREAS.items()})
CASES.update({case: lambda session, how=how: quit_while_waiting(session, how)
              for case, how in QUITS_WHILE_WAITING.items()})


def inside(case, program, work):
    session = Session(work, program)
    return run_case(case, session, lambda: CASES[case](session))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('case', choices=sorted(CASES))
    parser.add_argument('--program', required=True)
    parser.add_argument('--inside', metavar='WORK', help=argparse.SUPPRESS)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if args.inside:
        sys.exit(inside(args.case, program, args.inside))
    sys.exit(outside(args.case, program))


if __name__ == '__main__':
    main()
