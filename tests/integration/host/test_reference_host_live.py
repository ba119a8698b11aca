"""The reference host (docs/examples/kalmar1_host.py) against the real driver, the virtual
register and the virtual payment service, all on 127.0.0.1: a sale, a failure and a card
payment, as an integrator's host would send them."""

import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.environ["KALMAR1_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "docs", "examples"))
import kalmar1_host  # noqa: E402

WAIT_S = 30  # no step of a test waits longer
CUSTOMER_MS = 1000


def start_server(args, env):
    """Starts a virtual server on a free port and answers its port, read from the line
    "listening on 127.0.0.1:PORT" that it prints once it listens."""
    p = subprocess.Popen(args + ["--port", "0"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env)
    lines = queue.Queue()
    threading.Thread(target=lambda: lines.put(p.stdout.readline()), daemon=True).start()
    try:
        line = lines.get(timeout=WAIT_S).decode()
    except queue.Empty:
        line = ""
    if not line.startswith("listening on 127.0.0.1:"):
        p.kill()
        raise RuntimeError("%s did not start: %r" % (args[0], line))
    return p, int(line.rsplit(":", 1)[1])


def wait_until(condition, what):
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.02)


def settings_file(register_port, payment_port):
    """KMCHKSCO.TXT: the defaults, with the register's address and port and the payment
    service's address."""
    lines = ["2", "1", "0", "0", "127.0.0.1", " 1", str(register_port), "1", "0", "0", "0", "0",
             "0", "0", "F", "0", "0", "0",
             "http://127.0.0.1:%d/WebTabardWS/api/Payment" % payment_port, "0"]
    return "".join(line + "\r\n" for line in lines).encode()


class AgainstTheDriver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = cls.tmp.name
        cls.program, cls.data = os.path.join(root, "program"), os.path.join(root, "data")
        runtime = os.path.join(root, "runtime")
        for d in (cls.program, cls.data, runtime):
            os.mkdir(d, 0o700)
        cls.paper = os.path.join(root, "paper.txt")
        env = dict(os.environ)
        env.update({"KALMAR1_MUTEX_NAME": "/kalmar1-host-test-%d" % os.getpid(),
                    "KALMAR1_TIME_SCALE": "0.01", "XDG_RUNTIME_DIR": runtime})
        for name in ("NOTIFY_SOCKET", "JOURNAL_STREAM"):
            env.pop(name, None)
        cls.processes = []
        try:
            register, register_port = start_server(
                [os.environ["KALMAR1_SIM_EXE"], "--paper", cls.paper], env)
            cls.processes.append(register)
            cls.payments_log = os.path.join(root, "payments.txt")
            # The customer takes a moment at the terminal: long enough for a host's time-out.
            payments, payment_port = start_server(
                [os.environ["KALMAR1_PAYSIM_EXE"], "--delay", str(CUSTOMER_MS)], env)
            cls.processes.append(payments)
            threading.Thread(target=cls._copy, args=(payments.stderr, cls.payments_log),
                             daemon=True).start()
            with open(os.path.join(cls.program, "KMCHKSCO.TXT"), "wb") as f:
                f.write(settings_file(register_port, payment_port))
            cls.driver_log = os.path.join(root, "driver.log")
            with open(cls.driver_log, "wb") as log:
                driver = subprocess.Popen(
                    [os.environ["KALMAR1_EXE"], "--headless", "--program-dir", cls.program,
                     "--data-dir", cls.data], stdout=subprocess.DEVNULL, stderr=log, env=env)
            cls.processes.insert(0, driver)
            wait_until(lambda: os.path.exists(os.path.join(cls.data, "SR_MATR.001")),
                       "the register's identification on channel 1")
        except BaseException:
            cls.tearDownClass()
            raise

    @staticmethod
    def _copy(stream, path):
        with open(path, "ab") as out:
            for line in stream:
                out.write(line)
                out.flush()

    @classmethod
    def tearDownClass(cls):
        for p in cls.processes:
            p.terminate()
        for p in cls.processes:
            try:
                p.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(WAIT_S)
        cls.tmp.cleanup()

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("cp1252")
        except FileNotFoundError:
            return ""

    def submit(self, lines):
        paper_before = len(self.read(self.paper))
        r = kalmar1_host.submit(lines, channel=1, timeout=WAIT_S, data_dir=self.data)
        diagnosis = "%s\n--- driver log ---\n%s" % (r.to_json(), self.read(self.driver_log))
        return r, self.read(self.paper)[paper_before:], diagnosis

    def test_sale_of_the_shipped_example(self):
        with open(os.path.join(SOURCE_DIR, "docs", "examples", "receipt.txt"), "rb") as f:
            lines = [l for l in f.read().split(b"\r\n") if l]
        r, paper, diagnosis = self.submit(lines)
        self.assertEqual((r.outcome, r.printed, r.code, r.action), ("done", True, None, "none"),
                         diagnosis)
        with open(os.path.join(self.data, "SR_MATR.001"), "rb") as f:
            self.assertEqual(r.out.serial, f.read().split(b"\r\n")[0].decode())
        self.assertRegex(r.out.document, r"^\d{4}$")
        self.assertRegex(r.out.closure, r"^\d{4}$")
        self.assertIsInstance(r.out.gtot, int)
        self.assertIsNone(r.out.payment)
        # The descriptions reach the paper, amounts in euros; no line is lost to a department.
        for line in ("CAFFE", "2,40", "CORNETTO", "2,50", "TOTALE COMPLESSIVO", "4,90"):
            self.assertIn(line, paper, diagnosis)
        self.assertNotIn("REPARTO", paper)
        self.assertIn("DOC.N. %s-%s" % (r.out.closure, r.out.document), paper)

    def test_failed_request_prints_nothing(self):
        r, paper, diagnosis = self.submit(["NDCR,N01230045;", "SALE,N1,P1;", "CASH;"])
        self.assertEqual((r.outcome, r.printed, r.code, r.action),
                         ("error", False, "E507", "fix"), diagnosis)
        self.assertEqual(r.text, "E507: Trasmissione interrotta: probabile comando errato")
        self.assertEqual(paper, "")
        self.assertTrue(os.path.exists(os.path.join(self.data, "SR_DATI.001")))

    def test_card_payment(self):
        r, paper, diagnosis = self.submit(["PAGA,:3,V1250,P0;", "PLUD,N1,P12.50,:PIZZA;",
                                           "CARD;"])
        self.assertEqual((r.outcome, r.printed), ("done", True), diagnosis)
        p = r.out.payment
        self.assertIsNotNone(p, diagnosis)
        self.assertEqual((p["approved"], p["amount"], p["COMANDO"], p["TransactionResult"]),
                         (True, 1250, "PAGA", "00"))
        self.assertTrue(p["TerminalId"])
        self.assertIn("GET /WebTabardWS/api/Payment/3/1250\n", self.read(self.payments_log))
        for line in ("PIZZA", "12,50", "* ACQUISTO CON POS *"):
            self.assertIn(line, paper, diagnosis)

    def test_time_out_leaves_the_request_to_end_and_be_read(self):
        lines = ["PAGA,:3,V250,P0;", "SALE,N1,P2.50;", "CARD;"]
        paper_before = len(self.read(self.paper))
        r = kalmar1_host.submit(lines, channel=1, timeout=CUSTOMER_MS / 5000, data_dir=self.data)
        self.assertEqual((r.outcome, r.printed, r.action), ("running", None, "wait"))
        self.assertTrue(os.path.exists(os.path.join(self.data, "SR_START.001")))
        # Waiting on, the same request ends once: no second request, one receipt.
        r = kalmar1_host.wait(channel=1, timeout=WAIT_S, data_dir=self.data)
        self.assertEqual((r.outcome, r.printed), ("done", True), self.read(self.driver_log))
        self.assertEqual(r.out.payment["amount"], 250)
        self.assertEqual(self.read(self.paper)[paper_before:].count("DOCUMENTO COMMERCIALE"), 1)

    def test_kalmar1_submit_json_is_the_same_result(self):
        request = os.path.join(self.tmp.name, "card.txt")
        with open(request, "wb") as f:
            f.write(b"PAGA,:3,V1250,P0;\r\nPLUD,N1,P12.50,:PIZZA;\r\nCARD;\r\n")
        tool = subprocess.run([os.environ["KALMAR1_SUBMIT_EXE"], "--json", "--data-dir",
                               self.data, "--timeout", str(WAIT_S), request],
                              capture_output=True, timeout=2 * WAIT_S)
        self.assertEqual(tool.returncode, 0, tool.stderr)
        from_tool = json.loads(tool.stdout)
        lines = from_tool["out"]["lines"]
        out = kalmar1_host.parse_out("".join(l + "\r\n" for l in lines).encode("cp1252"))
        self.assertEqual(from_tool, kalmar1_host.Result("done", 1, out=out).to_json())
        self.assertTrue(from_tool["out"]["payment"]["approved"])


if __name__ == "__main__":
    unittest.main()
