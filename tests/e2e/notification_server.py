#!/usr/bin/python3
"""The desktop's notification server for end-to-end runs, in a process of its own.

    notification_server.py FILE

Owns org.freedesktop.Notifications on the session bus and appends each Notify call to FILE as one
JSON line [application, summary, body]. A process of its own, as on a real desktop: the program
asks for a notification synchronously, and a test that played the server in the same thread as
it reads the status item would wait for the program while the program waits for it.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'desktop'))
import desktop_bus  # noqa: E402
from gi.repository import GLib  # noqa: E402


class Recorded(list):
    def __init__(self, path):
        super().__init__()
        self.path = path

    def append(self, call):
        super().append(call)
        with open(self.path, 'a') as f:
            f.write(json.dumps(list(call)) + '\n')


def main():
    path = sys.argv[1]
    bus = desktop_bus.connect()
    server = desktop_bus.Notifications(bus)
    server.calls = Recorded(path)
    open(path, 'a').close()  # tells the test the name is owned
    GLib.MainLoop().run()


if __name__ == '__main__':
    main()
