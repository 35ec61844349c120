"""The desktop's side of the session bus, played by the tests.

Watcher owns org.kde.StatusNotifierWatcher and says a host is registered, as a panel's status
area would; StatusItem reads what the desktop shows of a registered item (its label, icon and
menu over com.canonical.dbusmenu) and clicks its menu items; Notifications owns
org.freedesktop.Notifications and records what it is asked to show.
"""
import json
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = 'org.kde.StatusNotifierWatcher'
SNI = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
PROPS = 'org.freedesktop.DBus.Properties'
NOTIFICATIONS = 'org.freedesktop.Notifications'

_context = GLib.MainContext.default()


def pump():
    """Handles every bus message that has arrived."""
    while _context.iteration(False):
        pass


def wait_until(predicate, timeout, step=0.02):
    """Polls predicate, handling bus messages meanwhile, until it gives a true value or the time
    is up; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def connect():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    return dbus.SessionBus()


class Watcher(dbus.service.Object):
    """A StatusNotifierWatcher that also claims a host (a panel) is there to show the items; with
    host=False, one whose host has not registered yet (see register_host)."""

    def __init__(self, bus, host=True):
        self.bus = bus
        self.host = host
        self.items = []  # [(bus name, object path)]
        self.gone = []  # bus names of registered items that left the bus
        self._owned_name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(bus, '/StatusNotifierWatcher')
        bus.add_signal_receiver(self._owner_changed, 'NameOwnerChanged', 'org.freedesktop.DBus')

    def _owner_changed(self, name, old, new):
        if not new and any(name == n for n, _ in self.items):
            self.gone.append(str(name))

    @dbus.service.method(WATCHER, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Ayatana passes its object path, other items their bus name.
        if service.startswith('/'):
            name, path = sender, service
        else:
            name, path = service, '/StatusNotifierItem'
        self.items.append((str(name), str(path)))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass

    def register_host(self):
        """A panel's host registers, as it does once the panel is up."""
        self.host = True
        self.StatusNotifierHostRegistered()
        self.bus.flush()

    @dbus.service.signal(WATCHER)
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {
            'RegisteredStatusNotifierItems': dbus.Array([n + p for n, p in self.items], 's'),
            'IsStatusNotifierHostRegistered': dbus.Boolean(self.host),
            'ProtocolVersion': dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    """A notification server that shows nothing and records every Notify call."""

    def __init__(self, bus):
        self.calls = []  # [(application, summary, body)]
        self._owned_name = dbus.service.BusName(NOTIFICATIONS, bus, do_not_queue=True)
        super().__init__(bus, '/org/freedesktop/Notifications')

    @dbus.service.method(NOTIFICATIONS, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.calls.append((str(app), str(summary), str(body)))
        return len(self.calls)

    @dbus.service.method(NOTIFICATIONS, out_signature='as')
    def GetCapabilities(self):
        return ['body', 'body-markup']

    @dbus.service.method(NOTIFICATIONS, out_signature='ssss')
    def GetServerInformation(self):
        return ('test', 'test', '1', '1.2')

    @dbus.service.method(NOTIFICATIONS, in_signature='u')
    def CloseNotification(self, nid):
        pass


class Entry:
    """One menu entry as the desktop shows it."""

    def __init__(self, nid, props, children):
        self.id = int(nid)
        self.props = {str(k): v for k, v in props.items()}
        self.children = children

    @property
    def separator(self):
        return self.props.get('type') == 'separator'

    @property
    def label(self):
        return str(self.props.get('label', ''))

    @property
    def enabled(self):
        return bool(self.props.get('enabled', True))

    @property
    def mark(self):
        """1 when a check mark shows, 0 when none, None when the entry cannot carry one."""
        if self.props.get('toggle-type', '') not in ('checkmark', 'radio'):
            return None
        return int(self.props.get('toggle-state', 0))

    @property
    def opens_submenu(self):
        return self.props.get('children-display', '') == 'submenu'

    def describe(self):
        if self.separator:
            return '----'
        return (f'{self.label!r} enabled={self.enabled} mark={self.mark} '
                f'submenu={self.opens_submenu}')


class StatusItem:
    """A registered status item, read and used as a panel would."""

    def __init__(self, bus, name, path):
        self.bus = bus
        self.name = name
        self.object = bus.get_object(name, path)

    def prop(self, key):
        return self.object.Get(SNI, key, dbus_interface=PROPS)

    def props(self):
        return {str(k): v for k, v in self.object.GetAll(SNI, dbus_interface=PROPS).items()}

    def label(self):
        return str(self.prop('XAyatanaLabel'))

    def _menu(self):
        return self.bus.get_object(self.name, self.prop('Menu'))

    def menu(self):
        """The main menu's entries, each with its children (the submenu) in .children."""
        _, root = self._menu().GetLayout(0, -1, dbus.Array([], 's'), dbus_interface=MENU)

        def build(node):
            nid, props, children = node
            return Entry(nid, props, [build(c) for c in children])

        return build(root).children

    def find(self, label, entries=None):
        for entry in self.menu() if entries is None else entries:
            if entry.label == label:
                return entry
            found = self.find(label, entry.children)
            if found:
                return found
        return None

    def title(self):
        return str(self.prop('Title'))

    def guide(self):
        return str(self.prop('XAyatanaLabelGuide'))

    def click_answered(self, label, timeout=10):
        """Clicks the item and waits for the program's answer to the click; raises
        dbus.exceptions.DBusException when none comes (for instance NoReply, when the program
        ended without answering)."""
        entry = self.find(label)
        if entry is None:
            raise AssertionError(f'no menu entry {label!r}')
        self._menu().Event(entry.id, 'clicked', dbus.Int32(0, variant_level=1),
                           dbus.UInt32(int(time.time())), dbus_interface=MENU, timeout=timeout)

    def click(self, label):
        # Not waiting for the answer: an item may end the program (Quit) before it answers.
        entry = self.find(label)
        if entry is None:
            raise AssertionError(f'no menu entry {label!r}')
        self._menu().Event(entry.id, 'clicked', dbus.Int32(0, variant_level=1),
                           dbus.UInt32(int(time.time())), dbus_interface=MENU,
                           ignore_reply=True)
        # Sent now, not when the loop next runs.
        self.bus.flush()


def serve_notifications(record_path):
    """Runs a notification server that appends each Notify call to record_path as a JSON line,
    until the bus goes away. The bus starts it on demand (see the desktop tests)."""

    class Recording(Notifications):
        def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
            number = super().Notify(app, replaces, icon, summary, body, actions, hints, timeout)
            with open(record_path, 'a') as f:
                f.write(json.dumps(self.calls[-1]) + '\n')
            return number

    # The method table is the base class's: the override above must be exported too.
    Recording.Notify = dbus.service.method(
        NOTIFICATIONS, in_signature='susssasa{sv}i', out_signature='u')(Recording.Notify)
    bus = connect()
    server = Recording(bus)
    GLib.MainLoop().run()
    return server


def recorded_notifications(record_path):
    """The calls that serve_notifications has recorded in record_path so far, each
    (application, summary, body)."""
    try:
        with open(record_path) as f:
            return [tuple(json.loads(line)) for line in f if line.strip()]
    except (OSError, ValueError):
        return []  # no server yet, or a line still being written


def own_notifications_silently(seconds):
    """Owns the notification service's name and never answers a call, for at most seconds."""
    bus = connect()
    bus.request_name(NOTIFICATIONS, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    time.sleep(seconds)


if __name__ == '__main__':
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == '--notification-service':
        serve_notifications(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == '--silent-notification-service':
        own_notifications_silently(float(sys.argv[2]))
