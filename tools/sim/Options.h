#pragma once

// How a virtual register is built (model, timing) and the faults it can be told to make.

#include <map>
#include <string>
#include <string_view>

namespace kalmar1::sim {

struct SimOptions {
    // Two-character model code, placed in the serial number of the model answer. The driver
    // reads groups from it: "T2", "T3", "R8", "U1", "V6", "24" are group A; "24", "U1", "V6"
    // are group B as well; anything else (default "P1") is neither.
    std::string model = "P1";
    // RT (document references, answers the features query) or MF (features query refused with
    // error 31, which the driver ignores).
    bool rt = true;
    // The firmware answer carries "v." before the firmware text.
    bool firmwareVersioned = true;
    std::string firmware = "08.04";  // five characters
    // The model answer in its 14-character "U1" layout ("m U1 " yy nnnnnn) instead of
    // "m " followed by the 11-character serial yy "M" model nnnnnn.
    bool u1Serial = false;
    std::string serialYear = "96";        // two characters
    std::string serialNumber = "013579";  // six characters
    // Checksum digits low digit first, in both directions.
    bool dieBold = false;
    // ACK and answer frame in two writes (the answer after the processing time), or together
    // in one write after it.
    bool splitAckAndAnswer = false;
    // Table dumps answered the bare way: after the ACK the lines (CR LF separated) and an ETX,
    // no frame around them, in three writes.
    bool bareDumpAnswer = false;
    // Time a command takes before its answer, in milliseconds, for every command, and per
    // command text prefix (the longest matching prefix wins).
    int processingMs = 0;
    std::map<std::string, int> processingMsByPrefix;
    // Every delay of the register (processing, fault delays, completion notices) is multiplied
    // by this; tests pass the driver's time scale so both sides shrink alike.
    double timeScale = 1.0;
};

// One scripted misbehaviour. It matches a command by its number (1 = the first command the
// register receives; a retransmission, that is the same letter and command as the frame just
// before it, keeps the number of the original) and/or by its text (exact, or as a prefix),
// and acts on `times` frames that match.
struct Fault {
    enum class Kind {
        Nak,               // answer NAK; nothing executed
        Silence,           // no answer at all; nothing executed
        AckWithoutAnswer,  // executed, ACK sent, the answer frame never comes
        CloseConnection,   // the register closes the connection; nothing executed
        BadChecksumOnce,   // executed; the answer frame carries a wrong checksum, and the
                           // correct one follows when the driver answers with NAK
        ErrorAnswer,       // "E" answer with `errorNumber`; nothing executed
        Delay,             // executed normally, ACK and answer `delayMs` later
        Pending,           // executed, answer with the pending digit 1, then a completion
                           // notice (an "O" answer) `delayMs` later
    };
    Kind kind = Kind::Nak;
    int index = 0;        // 0 = any number
    std::string command;  // empty = any command
    bool commandIsPrefix = false;
    int times = 1;               // frames to act on; the fault is spent afterwards
    int errorNumber = 0;         // ErrorAnswer
    int delayMs = 0;             // Delay, Pending
    int completionAfterMs = -1;  // ErrorAnswer: a completion notice this much later (-1: none)

    static Fault OnIndex(int index);
    static Fault OnCommand(std::string command, bool prefix = false);
    Fault& Nak(int n) { return set(Kind::Nak, n); }
    Fault& Silence() { return set(Kind::Silence, 1); }
    Fault& AckWithoutAnswer() { return set(Kind::AckWithoutAnswer, 1); }
    Fault& CloseConnection() { return set(Kind::CloseConnection, 1); }
    Fault& BadChecksumOnce() { return set(Kind::BadChecksumOnce, 1); }
    Fault& ErrorAnswer(int number, int completionMs = -1);
    Fault& Delay(int ms);
    Fault& Pending(int completionMs);
    Fault& Times(int n) {
        times = n;
        return *this;
    }

private:
    Fault& set(Kind k, int n) {
        kind = k;
        times = n;
        return *this;
    }
};

// The command-line form KIND[:ARG][xTIMES]@MATCH, for example "nak:2@=T1", "error:104@#3",
// "delay:5000@=C10", "silence@#2", "close@<</?s", "ack-only@#1", "badsum@#1",
// "pending:2000@=C10", "error:42@=R*". MATCH is "#N" (command number) or a command text, a
// trailing "*" making it a prefix. Kinds: nak[:N], silence, ack-only, close, badsum,
// error:NUMBER[:COMPLETION_MS], delay:MS, pending:MS. False with a reason in `error`.
bool ParseFaultSpec(std::string_view spec, Fault& fault, std::string& error);

}  // namespace kalmar1::sim
