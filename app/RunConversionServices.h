#pragma once

// What the command conversion reaches through its services: the trace file of the run, the
// message sink, the invoice converter and the READ work on the register.

#include "invoice/InvoiceServices.h"

namespace kalmar1::dump {
class ReadRunner;
}
namespace kalmar1::ecrlink {
class TraceLog;
}
namespace kalmar1::platform {
class MessageSink;
}

namespace kalmar1::app {

class RunConversionServices : public invoice::InvoiceConversionServices {
public:
    RunConversionServices(const invoice::VatTable& table, invoice::InvoiceState& state,
                          ecrlink::TraceLog& trace, platform::MessageSink& messages,
                          dump::ReadRunner& reads)
        : InvoiceConversionServices(table, state),
          trace_(trace),
          messages_(messages),
          reads_(reads) {}

    void trace(const std::string& line) override;
    void message(const std::string& text) override;
    void warning(const std::string& text) override;
    bool runRead(int kind, bool zero, const std::string& outputPath) override;

protected:
    bool traceOpen() const override;

private:
    ecrlink::TraceLog& trace_;
    platform::MessageSink& messages_;
    dump::ReadRunner& reads_;
};

}  // namespace kalmar1::app
