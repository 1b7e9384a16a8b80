/*
 * Turns a console line or a JSON request body into the same ScriptRequest: a name, typed arguments
 * and the text of each argument. A line is first cut into tokens, and each token's first character
 * then decides how it is read; a body is parsed as a whole and its "args" are sorted by JSON type.
 * Both ways fill args and argTexts in step, so index i means the same argument in both. Input that
 * cannot be read ends in a ScriptSyntaxError that says where, and nothing is run here.
 */
#include "ScriptCommand.hpp"

#include "JsonText.hpp"
#include "WireProtocol.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;

// True only when the whole token is one finite number; `out` is left alone otherwise. The test of
// the first character keeps words such as inf and nan as texts. 5x fails because strtod stops at
// the x, and 1e999 fails because it overflows to infinity.
bool readNumber(const std::string& token, double& out) {
    if (token.empty()) return false;
    const char c = token[0];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) return false;
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

/// Splits a line into tokens; a token starting with '"' runs to the matching
/// unescaped quote.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= n) break;
        std::size_t start = i;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '\\') {
                    // Skips the backslash with the character after it. A backslash at the end of
                    // the line takes i past n, which ends the loop with the text still unclosed.
                    i += 2;
                    continue;
                }
                if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                }
                ++i;
            }
            if (!closed) throw ScriptSyntaxError("unterminated text starting at column " + std::to_string(start + 1));
            if (i < n && !std::isspace(static_cast<unsigned char>(line[i]))) {
                // After the closing quote i is the quote's column counted from 1: for "ab"c it is
                // 4.
                throw ScriptSyntaxError("expected a blank after the text ending at column " + std::to_string(i));
            }
        } else if (line[i] == '{') {
            // A JSON object runs to its matching brace (braces inside texts
            // do not count), blanks included.
            int depth = 0;
            // For {"a":{"b":1}} the depth goes 1, 2, 1, 0, and the token ends just after the brace
            // that brings it to 0.
            bool inText = false;
            for (; i < n; ++i) {
                const char c = line[i];
                if (inText) {
                    if (c == '\\') ++i;
                    else if (c == '"') inText = false;
                    continue;
                }
                if (c == '"') inText = true;
                else if (c == '{') ++depth;
                else if (c == '}' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            if (depth != 0) throw ScriptSyntaxError("unterminated object starting at column " + std::to_string(start + 1));
            if (i < n && !std::isspace(static_cast<unsigned char>(line[i]))) {
                throw ScriptSyntaxError("expected a blank after the object ending at column " + std::to_string(i));
            }
        } else {
            while (i < n && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        }
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Reads a JSON array of numbers; `where` is the prefix for errors about an element. An empty array
// gives an empty row.
std::vector<double> numberRow(const Var& v, const std::string& where) {
    std::vector<double> row;
    Poco::JSON::Array::Ptr a = v.extract<Poco::JSON::Array::Ptr>();
    for (std::size_t k = 0; k < a->size(); ++k) {
        Var e = a->get(static_cast<unsigned>(k));
        // A logical counts as numeric for Var, so it is refused by name; otherwise true would
        // become 1.
        if (e.isEmpty() || !e.isNumeric() || e.isBoolean()) {
            throw ScriptSyntaxError(where + "[" + std::to_string(k) + "]: must be a number");
        }
        row.push_back(e.convert<double>());
    }
    return row;
}

// Reads one token by its first character; `index` counts from 0 after the command name, while
// messages count from 1.
ScriptValue valueOfToken(const std::string& token, std::size_t index) {
    const std::string where = "argument " + std::to_string(index + 1);
    if (token.front() == '"') {
        try {
            Var v = parseJson(token, 1);
            return v.extract<std::string>();
        } catch (const std::exception& e) {
            throw ScriptSyntaxError(where + ": not a valid quoted text (" + e.what() + ")");
        }
    }
    // A row has to be written without blanks, since tokens() ends a bare word at the first one:
    // [0, 10] would arrive as two tokens.
    if (token.front() == '[') {
        try {
            return numberRow(parseJson(token, 1), where);
        } catch (const ScriptSyntaxError&) {
            // Already names the element, as in "argument 3[1]: must be a number"; the handler
            // below would wrap it in a second message.
            throw;
        } catch (const std::exception& e) {
            throw ScriptSyntaxError(where + ": not a row of numbers such as [0,10,100] (" + e.what() + ")");
        }
    }
    if (token.front() == '{') {
        // Objects (a block or layout for the edit commands) stay JSON text;
        // the command reads them.
        try {
            return toJson(parseJson(token, wire::kMaxDepth, true));
        } catch (const std::exception& e) {
            throw ScriptSyntaxError(where + ": not a valid JSON object (" + e.what() + ")");
        }
    }
    if (token == "true") return true;
    if (token == "false") return false;
    double number;
    // A word that is not a number is no error: it falls through and stays a text.
    if (readNumber(token, number)) return number;
    return token;
}

}  // namespace

ScriptRequest parseScriptLine(const std::string& line) {
    ScriptRequest r;
    std::vector<std::string> t = tokens(line);
    // No token is empty, so t[0][0] exists. The returned request has an empty call, which the
    // caller must check before running it.
    if (t.empty() || t[0][0] == '#') return r;
    std::size_t first = 1;
    if (t[0] == "call") {
        if (t.size() < 2) throw ScriptSyntaxError("call: missing method name (for example Kestrin.CustomWebBlocks.getConfiguration)");
        // The word "call" is dropped, so "call X 1" and "X 1" give the same request.
        r.call = t[1];
        first = 2;
    } else {
        r.call = t[0];
    }
    for (std::size_t i = first; i < t.size(); ++i) {
        r.args.push_back(valueOfToken(t[i], i - first));
        const char f = t[i].front();
        // A quoted text or object gives its decoded value, so "two words" loses its quotes; other
        // tokens keep their spelling, so 5.0 stays 5.0.
        r.argTexts.push_back(f == '"' || f == '{' ? std::get<std::string>(r.args.back()) : t[i]);
    }
    return r;
}

ScriptRequest parseScriptJson(const std::string& body) {
    // Checked before parsing, so an oversized body costs no parse.
    if (body.size() > wire::kMaxMessageBytes) throw ScriptSyntaxError("request body too large");
    Var parsed;
    try {
        parsed = parseJson(body, wire::kMaxDepth);
    } catch (const JsonTextError& e) {
        throw ScriptSyntaxError(e.what());
    }
    if (parsed.type() != typeid(Poco::JSON::Object::Ptr)) throw ScriptSyntaxError("the body must be a JSON object");
    Poco::JSON::Object::Ptr o = parsed.extract<Poco::JSON::Object::Ptr>();
    ScriptRequest r;
    Var call = o->get("call");
    // A missing "call" and a null one both come back as an empty Var.
    if (call.isEmpty() || !call.isString()) throw ScriptSyntaxError("\"call\" must be a text naming the method or command");
    r.call = call.extract<std::string>();
    if (r.call.empty()) throw ScriptSyntaxError("\"call\" must not be empty");
    if (o->has("args")) {
        Var args = o->get("args");
        if (args.type() != typeid(Poco::JSON::Array::Ptr)) throw ScriptSyntaxError("\"args\" must be an array");
        Poco::JSON::Array::Ptr a = args.extract<Poco::JSON::Array::Ptr>();
        for (std::size_t k = 0; k < a->size(); ++k) {
            Var e = a->get(static_cast<unsigned>(k));
            const std::string where = "args[" + std::to_string(k) + "]";
            // Tested before the numbers, because Var counts a logical as numeric too.
            if (e.isBoolean()) {
                r.args.push_back(e.extract<bool>());
                r.argTexts.push_back(e.extract<bool>() ? "true" : "false");
            } else if (!e.isEmpty() && e.isNumeric()) {
                double v = e.convert<double>();
                r.args.push_back(v);
                // The original spelling is lost in parsing, so the text is made again from the
                // double.
                r.argTexts.push_back(formatNumber(v));
            } else if (e.isString()) {
                r.args.push_back(e.extract<std::string>());
                r.argTexts.push_back(e.extract<std::string>());
            } else if (e.type() == typeid(Poco::JSON::Array::Ptr)) {
                r.args.push_back(numberRow(e, where));
                r.argTexts.push_back(toJson(e));
            } else if (e.type() == typeid(Poco::JSON::Object::Ptr)) {
                r.args.push_back(toJson(e));
                r.argTexts.push_back(toJson(e));
            } else {
                throw ScriptSyntaxError(where + ": must be a number, a text, a logical, an object or an array of numbers");
            }
        }
    }
    return r;
}

}  // namespace vxdemo
