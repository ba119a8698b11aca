"""The reference host (docs/examples/kalmar1_host.py) against a stand-in driver that answers
through real files in a temporary folder, and against the integrator's page it follows."""

import os
import re
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.environ.get(
    "KALMAR1_SOURCE_DIR",
    os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..")))
sys.path.insert(0, os.path.join(SOURCE_DIR, "docs", "examples"))
import kalmar1_host  # noqa: E402

GUIDE = os.path.join(SOURCE_DIR, "docs", "host-integration.md")
WAIT_S = 10  # every wait of the stand-in driver ends by then

RT_OUT = (b"TIME,CASS. 1 11:49 CASSA   1 ,E,A1;\r\n"
          b"DATE,13/12/26  SCONTR. N. 0001-0002,E,A1;\r\n"
          b"Versione 1.0.0.1\r\n"
          b"MATR,96MP1013579;\r\n"
          b"GTOT,V1740;\r\n"
          b"GRTO,V1740;\r\n"
          b"NAZF,V0;\r\n")
PAYMENT_BLOCK = (b" \r\n* ACQUISTO CON POS *\r\nCOMANDO : PAGA\r\nESITO : 00\r\n"
                 b"IMPORTO EUR 1250\r\nDATA  : 20250305140709\r\nDESCR. ERR       : \r\n"
                 b"DESCR. ERR AGGI. : \r\nTerminalId : 12345678\r\nAcquirerId : 00000001\r\n"
                 b"TransactionType : SALE\r\nTransactionResult : 00\r\nKODescription : \r\n"
                 b"CardType : 1\r\nSTAN : 000123\r\n PAN : ************1234\r\n"
                 b"AuthorizationCode : A1B2C3\r\nOperationNumber : 0042\r\n"
                 b"DataTrs : 20250305140709\r\n")
E503 = "E503: Scontrino aperto, chiudere e riavviare l'esecuzione"
E508 = "E508: Scontrino stampato ma SR_OUT non scritto: non ristampare lo scontrino"
E509 = "E509: Esecuzione interrotta: verificare l'ultimo documento sull'Ecr prima di ristampare"
E512 = "E512: Richiesta trovata all'avvio e non eseguita: nulla stampato, ripetere l'invio"


def done(out=RT_OUT):
    return ("done", out)


def error(line):
    return ("error", line)


class StandInDriver(threading.Thread):
    """Answers each request of channel 1 with the next answer of its list, the way Kalmar1 ends a
    request: result files first, then SR_START goes. ("drop",) removes SR_START alone;
    ("silent",) never answers. It notes the command file as it is when SR_START appears."""

    def __init__(self, folder, answers):
        super().__init__(daemon=True)
        self.folder = folder
        self.answers = list(answers)
        self.seen = []
        self.stop = threading.Event()

    def path(self, base):
        return os.path.join(self.folder, base + ".001")

    def run(self):
        deadline = time.monotonic() + WAIT_S
        while self.answers and not self.stop.is_set() and time.monotonic() < deadline:
            if not os.path.exists(self.path("SR_START")):
                time.sleep(0.005)
                continue
            with open(self.path("SR_DATI"), "rb") as f:
                self.seen.append(f.read())
            answer = self.answers.pop(0)
            if answer[0] == "silent":
                return
            if answer[0] == "done":
                with open(self.path("SR_OUT"), "wb") as f:
                    f.write(answer[1])
                with open(self.path("FINESCO"), "wb") as f:
                    f.write(b"finesco")
            elif answer[0] == "error":
                with open(self.path("SR_OUT"), "wb"):
                    pass
                with open(self.path("SR_ERR"), "wb") as f:
                    f.write(answer[1].encode("cp1252") + b"\r\n")
            os.remove(self.path("SR_START"))


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = self.tmp.name
        self.driver = None

    def tearDown(self):
        if self.driver:
            self.driver.stop.set()
            self.driver.join(WAIT_S)
        self.tmp.cleanup()

    def serve(self, *answers):
        self.driver = StandInDriver(self.data, answers)
        self.driver.start()
        return self.driver

    def path(self, base):
        return os.path.join(self.data, base + ".001")

    def write(self, base, data):
        with open(self.path(base), "wb") as f:
            f.write(data)

    def submit(self, lines=("SALE,N1,P1.50;", "CASH;"), **kw):
        kw.setdefault("timeout", WAIT_S)
        return kalmar1_host.submit(list(lines), channel=1, data_dir=self.data, poll=0.005, **kw)


class WritingTheRequest(Folder):
    def test_command_file_is_whole_when_the_signal_appears(self):
        lines = ["PLUD,N1,P1.20,Q2,:CAFFÈ;"] + ["PRNT,:riga %d;" % i for i in range(2000)]
        driver = self.serve(done())
        self.assertEqual(self.submit(lines).outcome, "done")
        expected = "".join(l + "\r\n" for l in lines).encode("cp1252")
        self.assertEqual(driver.seen, [expected])
        self.assertEqual(sorted(os.listdir(self.data)), ["FINESCO.001", "SR_DATI.001",
                                                          "SR_OUT.001"])

    def test_pending_request_is_left_alone(self):
        self.write("SR_START", b"")
        self.write("SR_DATI", b"SALE,N1,P9;\r\n")
        r = self.submit()
        self.assertEqual((r.outcome, r.printed), ("not-submitted", False))
        with open(self.path("SR_DATI"), "rb") as f:
            self.assertEqual(f.read(), b"SALE,N1,P9;\r\n")
        self.assertTrue(os.path.exists(self.path("SR_START")))

    def test_results_of_an_earlier_request_are_not_read(self):
        self.write("FINESCO", b"finesco")
        self.write("SR_OUT", RT_OUT)
        self.serve(error(E503))
        r = self.submit()
        self.assertEqual((r.outcome, r.code, r.out), ("error", "E503", None))

    def test_time_out_leaves_the_request_in_place(self):
        self.serve(("silent",))
        r = self.submit(timeout=0.2)
        self.assertEqual((r.outcome, r.printed, r.action), ("running", None, "wait"))
        self.assertTrue(os.path.exists(self.path("SR_START")))
        self.assertTrue(os.path.exists(self.path("SR_DATI")))


class WhatAResultMeans(Folder):
    CASES = [
        # name, answer, outcome, printed, action, code
        ("finesco", done(), "done", True, "none", None),
        ("open receipt", error(E503), "error", False, "operator", "E503"),
        ("printed without SR_OUT", error(E508), "error", True, "keep", "E508"),
        ("cut short", error(E509), "error", None, "check", "E509"),
        ("register's own number", error("E017: Errore generico sull'Ecr; correggere e riavviare "
                                        "l'esecuzione"), "error", None, "check", "E017"),
        ("cover message left", error("E103: Coperchio aperto: chiudere coperchio"), "error",
         None, "check", "E103"),
        ("no connection", error("E-20: Errore generico sull'Ecr; correggere e riavviare "
                                "l'esecuzione"), "error", False, "operator", "E-20"),
        ("dropped", ("drop",), "dropped", None, "check", None),
    ]

    def test_each_outcome(self):
        for name, answer, outcome, printed, action, code in self.CASES:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.serve(answer)
                r = self.submit(attempts=1)
                self.assertEqual((r.outcome, r.printed, r.action, r.code),
                                 (outcome, printed, action, code))
                self.assertTrue(r.advice)


class Procedures(Folder):
    def test_open_receipt_is_sent_again_once_the_operator_closed_it(self):
        driver = self.serve(error(E503), done())
        asked = []
        r = self.submit(operator=lambda q: asked.append(q) or True)
        self.assertEqual((r.outcome, r.printed), ("done", True))
        self.assertEqual(len(driver.seen), 2)
        self.assertEqual(len(asked), 1)
        self.assertIn(E503, asked[0])

    def test_open_receipt_not_closed_is_not_sent_again(self):
        driver = self.serve(error(E503), done())
        r = self.submit(operator=lambda q: False)
        self.assertEqual((r.code, r.action), ("E503", "operator"))
        self.assertEqual(len(driver.seen), 1)

    def test_open_receipt_that_stays_ends_after_the_attempts(self):
        driver = self.serve(error(E503), error(E503), error(E503), done())
        r = self.submit(operator=lambda q: True, attempts=3)
        self.assertEqual(r.code, "E503")
        self.assertEqual(len(driver.seen), 3)

    def test_printed_without_output_is_never_sent_again(self):
        driver = self.serve(error(E508), done())
        asked = []
        r = self.submit(operator=lambda q: asked.append(q) or True)
        self.assertEqual((r.printed, r.action), (True, "keep"))
        self.assertEqual((len(driver.seen), asked), (1, []))

    def test_cut_short_receipt_found_on_the_register_is_kept(self):
        driver = self.serve(error(E509), done())
        r = self.submit(operator=lambda q: False)
        self.assertEqual((r.code, r.printed, r.action), ("E509", True, "keep"))
        self.assertEqual(len(driver.seen), 1)

    def test_request_dropped_without_a_result_is_checked_first(self):
        for answer, sent, printed in [(True, 2, True), (False, 1, True)]:
            with self.subTest(missing_from_the_register=answer):
                self.tearDown()
                self.setUp()
                driver = self.serve(("drop",), done())
                asked = []
                r = self.submit(operator=lambda q: asked.append(q) or answer)
                self.assertEqual((len(driver.seen), len(asked), r.printed), (sent, 1, printed))

    def test_cut_short_receipt_missing_from_the_register_is_sent_again(self):
        driver = self.serve(error(E509), done())
        r = self.submit(operator=lambda q: True)
        self.assertEqual((r.outcome, r.printed), ("done", True))
        self.assertEqual(len(driver.seen), 2)

    def test_request_never_run_is_sent_again_without_asking(self):
        for name, first in [("found at start-up", error(E512)),
                            ("file gone before the run", error("E-100: Errore generico sull'Ecr; "
                                                               "correggere e riavviare "
                                                               "l'esecuzione"))]:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                driver = self.serve(first, done())
                r = self.submit(operator=lambda q: self.fail("asked: " + q))
                self.assertEqual(r.outcome, "done")
                self.assertEqual(len(driver.seen), 2)


class ReadingSrOut(unittest.TestCase):
    def test_lines(self):
        cases = [
            ("RT register", RT_OUT,
             {"time": "11:49", "date": "13/12/26", "closure": "0001", "document": "0002",
              "version": "1.0.0.1", "serial": "96MP1013579", "gtot": 1740, "grto": 1740,
              "nazf": 0, "payment": None}),
            ("MF register, totals off",
             b"TIME,CASS. 1 09:05 CASSA   1 ,E,A1;\r\nDATE,01/02/25  SCONTR. N.0042,E,A1;\r\n"
             b"Versione 1.0.0.1\r\nMATR,72MP0000001;\r\n",
             {"time": "09:05", "date": "01/02/25", "closure": None, "document": "0042",
              "gtot": None, "grto": None, "nazf": None}),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                out = kalmar1_host.parse_out(data).to_json()
                self.assertEqual({k: out[k] for k in expected}, expected)
                self.assertEqual(len(out["lines"]), data.count(b"\r\n"))

    def test_payment_block(self):
        p = kalmar1_host.parse_out(RT_OUT + PAYMENT_BLOCK).payment
        self.assertEqual((p["approved"], p["amount"], p["TerminalId"], p["PAN"], p["DESCR. ERR"],
                          p["DATA"], p["KODescription"]),
                         (True, 1250, "12345678", "************1234", "", "20250305140709", ""))
        self.assertEqual(sorted(k for k in p if k not in ("approved", "amount")),
                         sorted(kalmar1_host.PAYMENT_LABELS))

    def test_payment_asked_without_amount(self):
        block = (b" \r\n* ACQUISTO CON POS *\r\nCOMANDO : PAGA\r\nESITO : \r\nIMPORTO EUR \r\n"
                 b"DATA  : \r\nTransactionResult : \r\n")
        p = kalmar1_host.parse_out(RT_OUT + block).payment
        self.assertEqual((p["approved"], p["amount"], p["COMANDO"], p["ESITO"]),
                         (False, None, "PAGA", ""))

    def test_empty_file_is_no_output(self):
        self.assertIsNone(kalmar1_host.parse_out(b""))


def guide_table(first_header):
    """The rows of the guide's table whose first column is headed `first_header`."""
    rows, inside = [], False
    with open(GUIDE, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("|"):
                inside = False
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0] == first_header:
                inside = True
            elif inside and not set(cells[0]) <= set("-"):
                rows.append(cells)
    return rows


class FollowsTheGuide(unittest.TestCase):
    def test_every_code_as_the_table_says(self):
        words = {"yes": True, "no": False, "maybe": None}
        table = {}
        for code, message, printed, action, _ in guide_table("Code"):
            table[code] = (words[printed], action)
            self.assertTrue(message.strip("`").startswith(code + ":"), code)
        other = table.pop("Ennn")
        self.assertEqual(table, kalmar1_host.CODES)
        self.assertEqual(other, kalmar1_host.OTHER_CODE)

    def test_advice_as_the_table_words_it(self):
        table = {action.strip("`"): advice for action, advice in guide_table("Action")}
        self.assertEqual(table, kalmar1_host.ADVICE)

    def test_time_bound_figures(self):
        with open(GUIDE, encoding="utf-8") as f:
            m = re.search(r"\*\*([\d.]+) s plus ([\d.]+) s per command\*\*", f.read())
        self.assertIsNotNone(m)
        base = kalmar1_host.request_bound_ms(0)
        self.assertEqual((float(m.group(1)), float(m.group(2))),
                         (base / 1000, (kalmar1_host.request_bound_ms(1) - base) / 1000))

    def test_json_fields(self):
        names = set()
        for row in guide_table("Field"):
            names.update(name.strip().strip("`") for name in row[0].split(","))
        r = kalmar1_host.Result("done", 1, out=kalmar1_host.parse_out(RT_OUT + PAYMENT_BLOCK))
        keys = set(r.to_json()) | {"out." + k for k in r.to_json()["out"]}
        self.assertEqual(names - keys, set())
        self.assertEqual(set(r.to_json()) - names, set())


if __name__ == "__main__":
    unittest.main()
