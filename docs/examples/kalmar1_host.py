#!/usr/bin/env python3
"""A reference host for the Kalmar1 fiscal-printing driver (Python 3, standard library only).

It does what docs/host-integration.md tells a host to do: it writes a request safely, waits for
its end without ever touching SR_START again, reads FINESCO, SR_ERR and SR_OUT, and says what
the result means and what to do next.

    import kalmar1_host
    r = kalmar1_host.submit(["PLUD,N1,P1.20,Q2,:CAFFE;", "CASH;"], channel=1, timeout=90,
                            data_dir="/srv/kalmar1/data")
    print(r.outcome, r.printed, r.code, r.action, r.advice)
    if r.out:
        print(r.out.document, r.out.gtot)

From the shell it prints the result as JSON, the same as `kalmar1-submit --json`:

    python3 kalmar1_host.py --data-dir /srv/kalmar1/data [--channel 1] [--timeout 90] [--ask] FILE

Exit code: 0 done, 1 failed, 2 still running at the time-out, 3 not submitted.
"""

import argparse
import json
import os
import sys
import time

ENCODING = "cp1252"
# How long a result file may follow the removal of SR_START before the request is taken for
# dropped. Kalmar1 writes its result first; the wait only spares a false alarm.
RESULT_GRACE_S = 2.0

# The table of docs/host-integration.md: code -> (printed, action). printed is True, False or
# None (maybe).
CODES = {
    "E042": (False, "operator"),
    "E103": (False, "wait"),
    "E104": (False, "wait"),
    "E105": (False, "wait"),
    "E106": (False, "wait"),
    "E501": (False, "operator"),
    "E503": (False, "operator"),
    "E504": (False, "operator"),
    "E506": (False, "fix"),
    "E507": (False, "fix"),
    "E508": (True, "keep"),
    "E509": (None, "check"),
    "E510": (None, "check"),
    "E511": (False, "operator"),
    "E512": (False, "resend"),
    "E513": (False, "operator"),
    "E514": (False, "operator"),
    "E601": (False, "operator"),
    "E602": (False, "operator"),
    "E603": (False, "operator"),
    "E604": (False, "operator"),
    "E605": (False, "operator"),
    "E-20": (False, "operator"),
    "E-100": (False, "resend"),
}
# A code without a row: a number the register reported while the run went on. Read after the
# end it is taken as maybe printed.
OTHER_CODE = (None, "check")

ADVICE = {
    "none": "The request ended without error.",
    "resend": "Nothing was printed: send the request again.",
    "fix": "Nothing was printed: correct the command file, then send it again.",
    "operator": "Nothing was printed: the operator must act as the message says, then the "
                "request can be sent again.",
    "check": "Look at the last document on the register: send the request again only if this "
             "receipt is not there.",
    "keep": "The receipt is printed: never send it again.",
    "wait": "The request is still running: keep waiting, do not send it again and do not "
            "remove SR_START.",
}

PAYMENT_LABELS = [
    "COMANDO", "ESITO", "IMPORTO EUR", "DATA", "DESCR. ERR", "DESCR. ERR AGGI.", "TerminalId",
    "AcquirerId", "TransactionType", "TransactionResult", "KODescription", "CardType", "STAN",
    "PAN", "AuthorizationCode", "OperationNumber", "DataTrs",
]


def request_bound_ms(commands, connection_timeout_s=20, polling_interval_ms=1000):
    """The longest a request of `commands` register commands can take, as the guide gives it."""
    connect = 2 * connection_timeout_s * 1000 + 5000
    reply_wait = 11 * (3000 + 1250)
    exchange = 3 * reply_wait + 3 * connect + 20 * (reply_wait + 1500)
    return (polling_interval_ms + connect + 18 * exchange
            + commands * 3 * (6 * exchange + 6000) + 2000)


class Out:
    """SR_OUT, parsed. Amounts are whole cents."""

    def __init__(self, lines):
        self.lines = lines
        self.time = self.date = self.closure = self.document = None
        self.version = self.serial = None
        self.gtot = self.grto = self.nazf = None
        self.payment = None
        block = None
        for line in lines:
            if block is not None:
                block.append(line)
            elif line == " ":
                block = []
            elif line.startswith("TIME,CASS. 1 "):
                self.time = line[len("TIME,CASS. 1 "):].split(" ")[0]
            elif line.startswith("DATE,"):
                self._date_line(line)
            elif line.startswith("Versione "):
                self.version = line[len("Versione "):]
            elif line.startswith("MATR,"):
                self.serial = line[len("MATR,"):].rstrip(";")
            elif line.startswith(("GTOT,V", "GRTO,V", "NAZF,V")):
                setattr(self, line[:4].lower(), _number(line[6:].rstrip(";")))
        if block is not None:
            self.payment = _payment(block)

    def _date_line(self, line):
        body = line[len("DATE,"):]
        if body.endswith(",E,A1;"):
            body = body[:-len(",E,A1;")]
        date, _, number = body.partition("  SCONTR. N.")
        self.date = date
        number = number.strip()
        if "-" in number:
            self.closure, _, self.document = number.partition("-")
        else:
            self.document = number

    def to_json(self):
        return {
            "time": self.time, "date": self.date, "closure": self.closure,
            "document": self.document, "version": self.version, "serial": self.serial,
            "gtot": self.gtot, "grto": self.grto, "nazf": self.nazf, "lines": self.lines,
            "payment": self.payment,
        }


def _number(text):
    return int(text) if text.isdigit() else text


def _payment(block):
    fields = {}
    for line in block:
        if line == "* ACQUISTO CON POS *":
            continue
        if line.startswith("IMPORTO EUR "):
            fields["IMPORTO EUR"] = line[len("IMPORTO EUR "):]
            continue
        label, sep, value = line.partition(" : ")
        if not sep and line.endswith(" :"):
            label, value = line[:-2], ""
        fields[label.strip()] = value
    payment = {label: fields.get(label, "") for label in PAYMENT_LABELS}
    payment["approved"] = payment["TransactionResult"] == "00"
    payment["amount"] = _number(payment["IMPORTO EUR"]) if payment["IMPORTO EUR"] else None
    return payment


def parse_out(data):
    """SR_OUT's bytes (Windows-1252, CR LF) parsed; None when it is empty."""
    text = data.decode(ENCODING, errors="replace")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return Out(lines) if lines else None


class Result:
    """What a request gave. `printed` is True, False or None (maybe, or still running)."""

    def __init__(self, outcome, channel, code=None, text=None, out=None):
        self.outcome = outcome
        self.channel = channel
        self.code = code
        self.text = text
        self.out = out
        if outcome == "done":
            self.printed, self.action = True, "none"
        elif outcome == "dropped":  # not run, or its result could not be written
            self.printed, self.action = None, "check"
        elif outcome == "running":
            self.printed, self.action = None, "wait"
        elif outcome == "not-submitted":
            self.printed, self.action = False, "fix"
        else:
            self.printed, self.action = CODES.get(code, OTHER_CODE)
            if self.action == "wait":  # a message of the running request, read after its end
                self.printed, self.action = OTHER_CODE
        self.advice = text if outcome == "not-submitted" else ADVICE[self.action]

    def to_json(self):
        return {
            "outcome": self.outcome, "channel": self.channel, "printed": self.printed,
            "code": self.code, "text": self.text, "action": self.action, "advice": self.advice,
            "out": self.out.to_json() if self.out else None,
        }


def error_code(line):
    """The code of an SR_ERR line: "E503" of "E503: Scontrino aperto, ..."."""
    return line.split(":", 1)[0].strip()


def put_whole(path, data):
    """Puts `data` under `path` whole: a reader sees the old file or the new one, never a part."""
    tmp = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp")
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


class Channel:
    """The request files of one channel in the data folder."""

    def __init__(self, data_dir, channel):
        if channel not in (1, 2, 3, 4):
            raise ValueError("the channel must be 1 to 4")
        self.data_dir = data_dir
        self.channel = channel

    def path(self, base):
        return os.path.join(self.data_dir, "%s.%03d" % (base, self.channel))

    def exists(self, base):
        return os.path.exists(self.path(base))

    def read(self, base):
        try:
            with open(self.path(base), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None


def _encode(lines):
    data = b""
    for line in lines:
        if isinstance(line, str):
            line = line.encode(ENCODING)
        data += line.rstrip(b"\r\n") + b"\r\n"
    return data


def send(lines, channel=1, data_dir="."):
    """Writes one request: SR_DATI whole, then SR_START. Returns a not-submitted Result when the
    channel still has a request pending or the data folder is missing, else None."""
    files = Channel(data_dir, channel)
    if not os.path.isdir(data_dir):
        return Result("not-submitted", channel, text="the data folder %s does not exist" % data_dir)
    if files.exists("SR_START"):
        return Result("not-submitted", channel,
                      text="a request is still pending on channel %d" % channel)
    # What is read afterwards then belongs to this request.
    for base in ("FINESCO", "SR_ERR", "SR_OUT"):
        try:
            os.remove(files.path(base))
        except FileNotFoundError:
            pass
    put_whole(files.path("SR_DATI"), _encode(lines))
    put_whole(files.path("SR_START"), b"")
    return None


def wait(channel=1, timeout=None, data_dir=".", poll=0.05):
    """Waits until SR_START is gone, at most `timeout` seconds (None: as long as it takes), and
    reads the result. SR_START is never touched."""
    files = Channel(data_dir, channel)
    deadline = None if timeout is None else time.monotonic() + timeout
    while files.exists("SR_START"):
        if deadline is not None and time.monotonic() >= deadline:
            return Result("running", channel)
        time.sleep(poll)
    grace_end = time.monotonic() + RESULT_GRACE_S
    while not (files.exists("SR_ERR") or files.exists("FINESCO")):
        if deadline is not None and time.monotonic() >= deadline:
            return Result("running", channel)
        if time.monotonic() >= grace_end:
            return Result("dropped", channel)
        time.sleep(poll)
    err = files.read("SR_ERR")
    out_bytes = files.read("SR_OUT")
    out = parse_out(out_bytes) if out_bytes else None
    if err is not None:
        text = err.decode(ENCODING, errors="replace").rstrip("\r\n")
        return Result("error", channel, error_code(text), text, out)
    return Result("done", channel, out=out)


QUESTIONS = {
    "operator": "%s\nHas the operator done so? (yes: send the request again)",
    "check": "%s\nIs this receipt missing from the register's last document? "
             "(yes: send the request again)",
}


def submit(lines, channel=1, timeout=None, data_dir=".", operator=None, attempts=3, poll=0.05):
    """Sends the request and waits for its end, then carries out the guide's procedures:

    - a request never run (E512, E-100) is sent again;
    - E508: printed, never sent again;
    - a code whose action is `operator` (E503 and the others) or `check` (E509, E510, and a
      request dropped without a result) is put to `operator(question)`, a function answering True or False; True sends
      the request again, False after `check` means the receipt is on the register.

    Without `operator` the result is returned for the caller to act on. At most `attempts`
    requests are sent. `timeout` bounds each wait (None: until SR_START is gone)."""
    result = None
    for _ in range(attempts):
        refused = send(lines, channel, data_dir)
        if refused:
            return refused
        result = wait(channel, timeout, data_dir, poll)
        if result.action == "resend":
            continue
        if result.action not in QUESTIONS or operator is None:
            return result
        if not operator(QUESTIONS[result.action] % (result.text or result.advice)):
            if result.action == "check":
                result.printed, result.action = True, "keep"
                result.advice = ADVICE["keep"]
            return result
    return result


def _ask(question):
    return input(question + " [y/N] ").strip().lower() in ("y", "yes", "s", "si")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Submits a command file to Kalmar1 and prints "
                                     "the result as JSON.")
    parser.add_argument("file", help="the command file (SR_DATI)")
    parser.add_argument("--data-dir", default=".", help="the driver's data folder")
    parser.add_argument("--channel", type=int, default=1, help="channel 1 to 4 (default 1)")
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds after which the request is reported as still running")
    parser.add_argument("--ask", action="store_true",
                        help="ask the operator on the terminal when the procedure needs it")
    args = parser.parse_args(argv)
    try:
        with open(args.file, "rb") as f:
            lines = f.read().replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
        lines = [line for line in lines if line]
        result = submit(lines, args.channel, args.timeout, args.data_dir,
                        _ask if args.ask else None)
    except (OSError, ValueError) as e:
        result = Result("not-submitted", args.channel, text=str(e))
    json.dump(result.to_json(), sys.stdout, ensure_ascii=False, indent=2)
    sys.stdout.write("\n")
    return {"done": 0, "error": 1, "dropped": 1, "running": 2, "not-submitted": 3}[result.outcome]


if __name__ == "__main__":
    sys.exit(main())
