// Definition of vxfuzz::guarded (included by FuzzEnvironment.hpp).
#pragma once

#include "host/diagnostic.hpp"
#include "host/zcos.hpp"

#include <Poco/Exception.h>
#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace vxfuzz {

template <class Op>
bool guarded(const char* what, unsigned allowed, Op&& op) {
    const auto unexpected = [what](const std::string& kind, const std::string& text) {
        fail(std::string(what) + ": unexpected " + kind + ": " + text);
    };
    if (tracing()) std::fprintf(stderr, "[trace] %s\n", what);
    try {
        op();
        return true;
    } catch (const InvariantViolation&) {
        throw;
    } catch (const Poco::Exception& e) {
        if (allowed & kPoco) return false;
        unexpected("Poco::Exception", e.displayText());
    } catch (const boost::bad_lexical_cast& e) {
        if (allowed & kLexicalCast) return false;
        unexpected("bad_lexical_cast", e.what());
    } catch (const VxInternalError& e) {
        if (allowed & kInternal) return false;
        unexpected("VxInternalError", e.what());
    } catch (const zcos::CallError& e) {
        if (allowed & kCallError) return false;
        unexpected("zcos::CallError", e.what());
    } catch (const std::runtime_error& e) {
        if (allowed & kEngine) return false;
        unexpected("std::runtime_error", e.what());
    } catch (const std::exception& e) {
        unexpected("exception", e.what());
    } catch (...) {
        unexpected("exception", "of unknown type");
    }
    return false;
}

}  // namespace vxfuzz
