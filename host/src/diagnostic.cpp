/*
 * Builds diagnostics from a message ID, its arguments and optional extra text, and turns a caught
 * exception into one. The wording is looked up when message() is called, not when the diagnostic
 * is created.
 */
#include "host/diagnostic.hpp"

#include "host/message_catalog.hpp"

#include <exception>
#include <utility>

VxDiagnostic::VxDiagnostic(MessageID id, std::vector<ustring> args, ustring extraText)
    : fId(std::move(id)), fArgs(std::move(args)), fExtra(std::move(extraText)) {}

ustring VxDiagnostic::message() const {
    ustring text = host::messageText(fId.catalog, fId.id, fArgs);
    if (!fExtra.empty()) {
        text += u' ';
        text += fExtra;
    }
    return text;
}

vxsvDiagnostic vxsvCreateDiagnosticFromMessageID(const char* catalog, const char* id, std::vector<ustring> args) {
    // Null names become empty strings, since a std::string cannot be built from a null pointer.
    return std::make_shared<const VxDiagnostic>(MessageID{catalog ? catalog : "", id ? id : ""}, std::move(args),
                                                ustring());
}

vxsvDiagnostic vxsvCreateDiagnostic(const MessageID& messageClass, const ustring& text) {
    return std::make_shared<const VxDiagnostic>(messageClass, std::vector<ustring>{}, text);
}

vxsvDiagnostic vxsvCreateDiagnosticFromCatchClause() {
    std::string what = "unknown error";
    // Meant for use inside a catch block: rethrowing lets the handlers below sort the exception by
    // type. Outside one there is nothing to rethrow and the text stays "unknown error".
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
    }
    return vxsvCreateDiagnosticFromMessageID("VxHost:errors", "CaughtException", {fl::i18n::to_utf16(what)});
}

VxInternalError::VxInternalError(std::string message, std::string file, int line, std::string function)
    : fMessage(std::move(message)), fFile(std::move(file)), fLine(line), fFunction(std::move(function)) {}
