"""The simulated server's RCON listener: the protocol as a standard client sees it, the test
modes that break the reply on purpose, and clients that misbehave."""

import asyncio
import shutil
import socket
import struct
import time
import unittest

from rcon.exceptions import WrongPassword
from rcon.source import rcon

import simlib
from simlib import RawRcon, rcon_packet, simctl

PASSWORD = "s3cret pass"
AUTH, EXEC, VALUE, AUTH_RESPONSE = 3, 2, 0, 2


class Rcon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp, cls.inst, cls.port, cls.pid = simlib.start_rcon_installation("hw-gameserver-rcon-", PASSWORD)

    @classmethod
    def tearDownClass(cls):
        cls.inst.cleanup()
        shutil.rmtree(cls.tmp, True)

    def set_mode(self, mode):
        self.inst.control(f"rcon-mode {mode}")
        self.inst.wait_log(f"LogSim: RCON mode {mode}\r\n")

    def login(self, password=PASSWORD):
        client = RawRcon(self.port)
        self.addCleanup(client.close)
        client.send(42, AUTH, password)
        return client

    def test_authentication_answers_as_the_protocol_says(self):
        for password, expected_id in [(PASSWORD, 42), ("wrong", -1), ("", -1)]:
            with self.subTest(password=password):
                client = self.login(password)
                packets = client.packets(2)
                self.assertEqual([(p[1], p[2], p[3]) for p in packets],
                                 [(expected_id, VALUE, b""), (expected_id, AUTH_RESPONSE, b"")])
                if expected_id == -1:
                    # Refused: a command is not served; the connection ends.
                    client.send(43, EXEC, "broadcast sneaky")
                    self.assertEqual(client.sock.recv(100), b"")
        self.assertNotIn("Received Rcon: broadcast sneaky", self.inst.log())

    def test_commands_are_logged_and_answered(self):
        long_text = "x" * (10240 - len("broadcast "))  # the largest body a client may send
        for command, expected in [("broadcast Restart in 5 minutes", "Broadcasted message: Restart in 5 minutes"),
                                  ("server Backup done", "Server message sent: Backup done"),
                                  ("alert Storm incoming", "Alert sent: Storm incoming"),
                                  ("broadcast " + long_text, "Broadcasted message: " + long_text),
                                  ("teleport Bob", "Unknown command: teleport")]:
            with self.subTest(command=command[:30]):
                client = self.login()
                self.assertEqual(len(client.packets(2)), 2)
                client.send(7, EXEC, command)
                body = b""
                while len(body) < len(expected):  # long replies come in several packets
                    packets = client.packets(1)
                    self.assertTrue(packets, "no reply")
                    self.assertEqual(packets[0][1:3], (7, VALUE))
                    body += packets[0][3]
                self.assertEqual(body.decode(), expected)
                self.inst.wait_log("Received Rcon: " + command + "\r\n")

    def test_standard_async_client_round_trip(self):
        reply = asyncio.run(asyncio.wait_for(
            rcon("broadcast", "Hello", "from", "python", host="127.0.0.1", port=self.port,
                 passwd=PASSWORD), 15))
        self.assertEqual(reply, "Broadcasted message: Hello from python")
        self.inst.wait_log("Received Rcon: broadcast Hello from python")
        with self.assertRaises(WrongPassword):
            asyncio.run(asyncio.wait_for(
                rcon("broadcast", "x", host="127.0.0.1", port=self.port, passwd="nope"), 15))

    def test_reply_modes(self):
        """Each mode as it appears to a client reading with separate receive calls."""
        garbage = struct.pack("<I", 0xDEADBEEF)
        auth_reply = rcon_packet(42, VALUE, "") + rcon_packet(42, AUTH_RESPONSE, "")
        command_reply = rcon_packet(9, VALUE, "Broadcasted message: mode")
        try:
            for mode in ["split", "double", "garbage", "silent"]:
                with self.subTest(mode=mode):
                    self.set_mode(mode)
                    client = RawRcon(self.port, timeout=2)
                    self.addCleanup(client.close)
                    client.send(42, AUTH, PASSWORD)
                    if mode == "split":
                        chunks = client.chunks(len(auth_reply))
                        self.assertEqual(b"".join(chunks), auth_reply)
                        self.assertEqual(len(chunks[0]), 2, "first piece ends inside the size field")
                        self.assertGreaterEqual(len(chunks), 3)
                    elif mode == "double":
                        self.assertEqual(client.chunks(len(auth_reply)), [auth_reply])
                    elif mode == "garbage":
                        data = b"".join(client.chunks(len(auth_reply)))
                        self.assertEqual(data, garbage + auth_reply[4:14] + garbage + auth_reply[18:])
                    else:
                        with self.assertRaises(socket.timeout):
                            client.sock.recv(100)
                    client.send(9, EXEC, "broadcast mode")
                    if mode == "split":
                        self.assertEqual(b"".join(client.chunks(len(command_reply))), command_reply)
                    elif mode == "double":
                        second = rcon_packet(9, VALUE, "")
                        self.assertEqual(client.chunks(len(command_reply) + len(second)),
                                         [command_reply + second])
                    elif mode == "garbage":
                        data = b"".join(client.chunks(len(command_reply)))
                        self.assertEqual(data, garbage + command_reply[4:])
                    else:
                        with self.assertRaises(socket.timeout):
                            client.sock.recv(100)
                    self.inst.wait_log("Received Rcon: broadcast mode\r\n")
                    self.inst.control("log -- end of mode " + mode)
                    self.inst.wait_log("-- end of mode " + mode)
        finally:
            self.set_mode("normal")
        client = self.login()
        self.assertEqual(len(client.packets(2)), 2)

    def test_misbehaving_clients_leave_the_server_serving(self):
        bad_inputs = [
            ("huge size", struct.pack("<i", 0x7FFFFFFF) + b"junk"),
            ("negative size", struct.pack("<i", -20) + b"junk"),
            ("size below a header", struct.pack("<i", 5) + b"12345"),
            ("half a packet", rcon_packet(1, AUTH, PASSWORD)[:9]),
            ("command before login", rcon_packet(1, EXEC, "broadcast early")),
            ("noise", bytes(range(256)) * 4),
            ("nothing", b""),
        ]
        for name, data in bad_inputs:
            with self.subTest(name):
                with socket.create_connection(("127.0.0.1", self.port), timeout=3) as s:
                    if data:
                        s.sendall(data)
                    s.shutdown(socket.SHUT_WR)
                    try:
                        while s.recv(4096):
                            pass
                    except (socket.timeout, ConnectionResetError):
                        pass
        time.sleep(0.3)
        self.assertIsNotNone(self.inst.find_pid(), "the server must survive bad clients")
        client = self.login()
        client.packets(2)
        client.send(5, EXEC, "broadcast still here")
        self.assertEqual(client.packets(1)[0][3], b"Broadcasted message: still here")


if __name__ == "__main__":
    simlib.main()
