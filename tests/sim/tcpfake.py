#!/usr/bin/python3
"""A network device on loopback that Debian's real adb and fastboot can talk to.

    tcpfake.py adb PORT SERIAL       # adb transport (adb connect 127.0.0.1:PORT)
    tcpfake.py fastboot PORT SERIAL  # fastboot TCP protocol (fastboot -s tcp:127.0.0.1:PORT)

It answers from the simulator's state file (QLN_SIM_STATE), for the device whose network address is
127.0.0.1:PORT, so a test can run the same command through the real tool and through the fake one
and compare what both print (and, for adb's pull and push, where the files went). It prints "ready"
once listening and serves until killed.
"""

import contextlib
import io
import os
import socket
import struct
import sys
import threading

import qlnsim

# ---------------------------------------------------------------------------------------------
# adb transport: 24-byte header (command, arg0, arg1, length, checksum, magic) and a payload.

A_CNXN, A_OPEN, A_OKAY, A_CLSE, A_WRTE = 0x4E584E43, 0x4E45504F, 0x59414B4F, 0x45534C43, 0x45545257
A_AUTH, AUTH_TOKEN, AUTH_SIGNATURE = 0x48545541, 1, 2
ADB_VERSION = 0x01000000
MAX_PAYLOAD = 4096


def adb_packet(command, arg0, arg1, payload=b""):
    checksum = sum(payload) & 0xFFFFFFFF
    header = struct.pack("<6I", command, arg0, arg1, len(payload), checksum, command ^ 0xFFFFFFFF)
    return header + payload


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_adb_packet(connection):
    command, arg0, arg1, length, _, _ = struct.unpack("<6I", read_exactly(connection, 24))
    return command, arg0, arg1, read_exactly(connection, length) if length else b""


def device_of(port):
    state = qlnsim.read_state(qlnsim.state_path())
    return qlnsim.find_device(state, "127.0.0.1:%d" % port)


def adb_service(port, service):
    """Runs one service through the fake adb and returns what it prints on stdout."""
    if service.startswith("shell:"):
        words = ["shell", service[len("shell:"):]]
    else:
        words = [service]
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer), contextlib.redirect_stderr(io.StringIO()):
        qlnsim.adb(["-s", "127.0.0.1:%d" % port] + words)
    return buffer.getvalue().encode()


# adb's file sync service, version 1 (a device that announces no features gets no other): requests
# of a 4-byte id and a 32-bit length, then that many bytes; SEND is followed by DATA chunks and a
# DONE whose length field is the file's time. The device side here serves the simulated device's
# /factory folder, so what the real adb does with a path (where it puts a folder it copies) can be
# compared with what the fake adb does.
S_IFDIR, S_IFREG = 0o040755, 0o100644


class SyncSession:
    def __init__(self, port):
        self.port = port
        self.buffer = b""
        self.upload = None  # (path, bytes so far) between SEND and DONE
        self.finished = False

    def feed(self, data):
        """Takes what the client wrote; returns the answers to the requests now complete."""
        self.buffer += data
        answer = b""
        while len(self.buffer) >= 8:
            tag, length = self.buffer[:4], struct.unpack("<I", self.buffer[4:8])[0]
            if self.upload is not None and tag == b"DONE":
                self.buffer = self.buffer[8:]
                answer += self.store()
                continue
            if len(self.buffer) < 8 + length:
                break
            body, self.buffer = self.buffer[8:8 + length], self.buffer[8 + length:]
            if self.upload is not None:
                self.upload[1].extend(body)
            elif tag == b"STAT":
                answer += self.stat(body.decode())
            elif tag == b"LIST":
                answer += self.list(body.decode())
            elif tag == b"RECV":
                answer += self.receive(body.decode())
            elif tag == b"SEND":
                self.upload = (body.decode().rpartition(",")[0], bytearray())
            elif tag == b"QUIT":
                self.finished = True
        return answer

    def files(self):
        return qlnsim.factory_files(device_of(self.port) or {})

    def stat(self, path):
        kind = qlnsim.factory_entry(self.files(), path)
        if kind is None:
            return b"STAT" + struct.pack("<3I", 0, 0, 0)  # version 1 cannot say why
        size = 0 if kind == "dir" else len(self.files()[qlnsim.below_factory(path)].encode())
        return b"STAT" + struct.pack("<3I", S_IFDIR if kind == "dir" else S_IFREG, size, 0)

    def list(self, path):
        files = self.files()
        entries = {".": S_IFDIR, "..": S_IFDIR}
        prefix = ""
        if qlnsim.device_path(path) == "/":
            entries["factory"] = S_IFDIR
        elif qlnsim.factory_entry(files, path) == "dir":
            relative = qlnsim.below_factory(path)
            prefix = relative + "/" if relative else ""
            for name in files:
                if name.startswith(prefix):
                    first, _, deeper = name[len(prefix):].partition("/")
                    entries[first] = S_IFDIR if deeper else S_IFREG
        answer = b""
        for name, mode in entries.items():
            size = len(files[prefix + name].encode()) if mode == S_IFREG else 0
            encoded = name.encode()
            answer += b"DENT" + struct.pack("<4I", mode, size, 0, len(encoded)) + encoded
        return answer + b"DONE" + struct.pack("<4I", 0, 0, 0, 0)

    def receive(self, path):
        files = self.files()
        if qlnsim.factory_entry(files, path) != "file":
            return failure("No such file or directory")
        data = files[qlnsim.below_factory(path)].encode()
        answer = b""
        for start in range(0, len(data), 65536):
            answer += b"DATA" + struct.pack("<I", len(data[start:start + 65536])) + data[start:start + 65536]
        return answer + b"DONE" + struct.pack("<I", 0)

    def store(self):
        path, data = self.upload
        self.upload = None
        with qlnsim.locked_state(qlnsim.state_path()) as state:
            device = qlnsim.find_device(state, "127.0.0.1:%d" % self.port)
            refusal = qlnsim.store_factory_file(device, path, data.decode(errors="replace")) if device \
                else "No such device"
        return failure(refusal) if refusal else b"OKAY" + struct.pack("<I", 0)


def failure(text):
    return b"FAIL" + struct.pack("<I", len(text.encode())) + text.encode()


class Stream:
    """One service the client opened: what it still has to receive, one WRTE at a time, each
    acknowledged by the client's OKAY before the next; closed once all is sent and it is done."""

    def __init__(self, local_id, remote_id, sync=None):
        self.local_id, self.remote_id, self.sync = local_id, remote_id, sync
        self.pending = b""
        self.awaiting_okay = False
        self.done = sync is None

    def pump(self, connection):
        """Sends what may go now; False once the stream is closed."""
        if self.awaiting_okay:
            return True
        if self.pending:
            chunk, self.pending = self.pending[:MAX_PAYLOAD], self.pending[MAX_PAYLOAD:]
            connection.sendall(adb_packet(A_WRTE, self.local_id, self.remote_id, chunk))
            self.awaiting_okay = True
            return True
        if self.done:
            connection.sendall(adb_packet(A_CLSE, self.local_id, self.remote_id))
            return False
        return True


def serve_adb(connection, port):
    """A device that has accepted this computer's key answers the host's CONNECT with its own. One
    whose access is "unauthorized" asks for a signed token and refuses every signature, so adb ends
    by sending its public key (the phone's prompt) and lists it unauthorized; an "offline" one never
    answers. Each service the client opens is a stream of its own (sync: stays open for requests)."""
    streams = {}
    next_id = 1
    while True:
        command, arg0, arg1, payload = read_adb_packet(connection)
        access = (device_of(port) or {}).get("access", "")
        stream = None
        if command == A_CNXN and access == "unauthorized":
            connection.sendall(adb_packet(A_AUTH, AUTH_TOKEN, 0, os.urandom(20)))
        elif command == A_AUTH and arg0 == AUTH_SIGNATURE:
            connection.sendall(adb_packet(A_AUTH, AUTH_TOKEN, 0, os.urandom(20)))
        elif command == A_CNXN and access != "offline":
            device = device_of(port) or {}
            model = device.get("properties", {}).get("ro.product.model", "Sim")
            banner = "device::ro.product.name=sim;ro.product.model=%s;ro.product.device=sim;" % model
            connection.sendall(adb_packet(A_CNXN, ADB_VERSION, MAX_PAYLOAD, banner.encode()))
        elif command == A_OPEN:
            service = payload.rstrip(b"\0").decode()
            connection.sendall(adb_packet(A_OKAY, next_id, arg0))
            stream = Stream(next_id, arg0, SyncSession(port) if service == "sync:" else None)
            if stream.sync is None:
                stream.pending = adb_service(port, service)
            streams[next_id] = stream
            next_id += 1
        elif command == A_WRTE:
            connection.sendall(adb_packet(A_OKAY, arg1, arg0))
            stream = streams.get(arg1)
            if stream is not None and stream.sync is not None:
                stream.pending += stream.sync.feed(payload)
                stream.done = stream.sync.finished
        elif command == A_OKAY:
            stream = streams.get(arg1)
            if stream is not None:
                stream.awaiting_okay = False
        elif command == A_CLSE:
            streams.pop(arg1, None)
        if stream is not None and stream.local_id in streams and not stream.pump(connection):
            del streams[stream.local_id]


# ---------------------------------------------------------------------------------------------
# fastboot over TCP: "FB01" handshake, then packets with an 8-byte big-endian length.


def read_fastboot(connection):
    (length,) = struct.unpack(">Q", read_exactly(connection, 8))
    return read_exactly(connection, length)


def send_fastboot(connection, data):
    connection.sendall(struct.pack(">Q", len(data)) + data)


def serve_fastboot(connection, port):
    if read_exactly(connection, 4) != b"FB01":
        return
    connection.sendall(b"FB01")
    download = b""
    while True:
        command = read_fastboot(connection).decode(errors="replace")
        device = device_of(port)
        if device is None:
            send_fastboot(connection, b"FAILno device")
            continue
        if command.startswith("getvar:"):
            name = command[len("getvar:"):]
            variables = qlnsim.fastboot_variables(device)
            if name in variables:
                send_fastboot(connection, b"OKAY" + variables[name].encode())
            else:
                send_fastboot(connection, b"FAILGetVar Variable Not found")
        elif command.startswith("download:"):
            size = int(command[len("download:"):], 16)
            send_fastboot(connection, b"DATA%08x" % size)
            download = b""
            while len(download) < size:
                download += read_fastboot(connection)
            send_fastboot(connection, b"OKAY")
        elif command.startswith("flash:"):
            send_fastboot(connection, b"OKAY")
        elif command.startswith("reboot"):
            send_fastboot(connection, b"OKAY")
            return
        else:
            send_fastboot(connection, b"OKAY")


def main():
    kind, port = sys.argv[1], int(sys.argv[2])
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)
    print("ready", flush=True)
    serve = serve_adb if kind == "adb" else serve_fastboot

    def handle(connection):
        try:
            serve(connection, port)
        except (ConnectionError, OSError):
            pass
        finally:
            connection.close()

    while True:
        connection, _ = server.accept()
        threading.Thread(target=handle, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
