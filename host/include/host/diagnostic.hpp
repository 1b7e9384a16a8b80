// Host diagnostics: the error objects that parameter setters and engine calls
// return. A null vxsvDiagnostic means success.
#pragma once

#include "host/ustring.hpp"

#include <memory>
#include <string>
#include <vector>

/// A message identifier: a catalog ("VorlicHMI:dialogs") and an id within it.
struct MessageID {
    std::string catalog;
    std::string id;
    /// "catalog:id", e.g. "VorlicHMI:dialogs:InvalidLimitsParam".
    std::string fullId() const { return catalog + ":" + id; }
};

class VxDiagnostic {
public:
    VxDiagnostic(MessageID id, std::vector<ustring> args, ustring extraText);
    const MessageID& messageID() const { return fId; }
    const std::vector<ustring>& arguments() const { return fArgs; }
    /// Second argument of vxsvCreateDiagnostic (empty for catalog diagnostics).
    const ustring& extraText() const { return fExtra; }
    /// The catalog text with the arguments filled in, followed by a space and
    /// the extra text when there is one.
    ustring message() const;

private:
    MessageID fId;
    std::vector<ustring> fArgs;
    ustring fExtra;
};

using vxsvDiagnostic = std::shared_ptr<const VxDiagnostic>;

/// A diagnostic from a catalog and an id, with optional arguments.
vxsvDiagnostic vxsvCreateDiagnosticFromMessageID(const char* catalog, const char* id,
                                                 std::vector<ustring> args = {});
/// A diagnostic from a message class (such as
/// VorlicHMI::errors::InvalidConfiguration()) and a text; a non-empty text is
/// appended to the catalog message.
vxsvDiagnostic vxsvCreateDiagnostic(const MessageID& messageClass, const ustring& text);
/// Call only inside a catch clause: a diagnostic describing the exception in
/// flight (id "VxHost:errors:CaughtException", argument: its text).
vxsvDiagnostic vxsvCreateDiagnosticFromCatchClause();

namespace VorlicHMI {
namespace errors {
/// Message class of "VorlicHMI:errors" / "InvalidConfiguration".
inline MessageID InvalidConfiguration() { return {"VorlicHMI:errors", "InvalidConfiguration"}; }
}  // namespace errors
}  // namespace VorlicHMI

/// An internal error raised by block code: the host's callers catch it and
/// report it (it never ends the process).
class VxInternalError : public std::exception {
public:
    VxInternalError(std::string message, std::string file, int line, std::string function);
    const char* what() const noexcept override { return fMessage.c_str(); }
    const std::string& file() const { return fFile; }
    int line() const { return fLine; }
    const std::string& function() const { return fFunction; }

private:
    std::string fMessage, fFile;
    int fLine;
    std::string fFunction;
};
