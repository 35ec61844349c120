"""A name server on the namespace's loopback for the resolver of the programs run there: it
answers A questions for the names it is given, each after a delay, or none at all (as one behind
a dead link). `use` points the namespace's resolv.conf at it, with glibc's default timeouts."""
import socket
import struct
import threading

TYPE_A = 1
CLASS_IN = 1


def use(namespace):
    """Points the namespace's resolver at 127.0.0.1:53 with glibc's default timeouts (the file is
    bind-mounted over /etc/resolv.conf, so it is rewritten in place)."""
    with open(f'/etc/netns/{namespace}/resolv.conf', 'r+') as f:
        f.truncate(0)
        f.write('nameserver 127.0.0.1\n')


class NameServer:
    """names maps a name to an IPv4 address; delay is the seconds before each answer, None for
    never. Other names are answered as unknown, other types as having no address."""

    def __init__(self, names, delay):
        self.names = {name.lower().rstrip('.'): address for name, address in names.items()}
        self.delay = delay
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(('127.0.0.1', 53))
        self.timers = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def close(self):
        for timer in self.timers:
            timer.cancel()
        # Closing alone does not wake the thread waiting in recvfrom; shutting down does.
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()
        self.thread.join(timeout=5)

    def _serve(self):
        while True:
            try:
                query, peer = self.socket.recvfrom(4096)
            except OSError:
                return  # closed
            if not query:
                return  # shut down
            if self.delay is None:
                continue
            answer = self._answer(query)
            if answer is None:
                continue
            timer = threading.Timer(self.delay, self._send, (answer, peer))
            self.timers.append(timer)
            timer.start()

    def _send(self, answer, peer):
        try:
            self.socket.sendto(answer, peer)
        except OSError:
            pass  # closed meanwhile

    def _answer(self, query):
        if len(query) < 12:
            return None
        ident, _, count = struct.unpack('!HHH', query[:6])
        if count != 1:
            return None
        labels, at = [], 12
        while at < len(query) and query[at] != 0:
            length = query[at]
            labels.append(query[at + 1:at + 1 + length].decode('ascii', 'replace'))
            at += 1 + length
        at += 1
        if at + 4 > len(query):
            return None
        qtype, qclass = struct.unpack('!HH', query[at:at + 4])
        question = query[12:at + 4]
        name = '.'.join(labels).lower()
        if name not in self.names:
            return struct.pack('!HHHHHH', ident, 0x8183, 1, 0, 0, 0) + question  # unknown
        if qtype != TYPE_A or qclass != CLASS_IN:
            return struct.pack('!HHHHHH', ident, 0x8180, 1, 0, 0, 0) + question  # no address
        record = struct.pack('!HHHIH', 0xC00C, TYPE_A, CLASS_IN, 0, 4)
        record += socket.inet_aton(self.names[name])
        return struct.pack('!HHHHHH', ident, 0x8180, 1, 1, 0, 0) + question + record
