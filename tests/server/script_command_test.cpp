// Script lines and JSON script bodies.
#include "ScriptCommand.hpp"
#include "ModelEdits.hpp"
#include "ScriptRunner.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

using vxdemo::parseScriptJson;
using vxdemo::parseScriptLine;
using vxdemo::ScriptRequest;
using vxdemo::ScriptSyntaxError;
using vxdemo::ScriptValue;

// The leading `call` is dropped and the dotted name after it becomes `r.call`. The last argument
// is written with backslash-escaped quotes, so it arrives as the text {"a": 1}: JSON inside quotes
// stays a string and is not parsed here.
TEST(ScriptCommand, ALineNamesTheCallAndItsArguments) {
    ScriptRequest r = parseScriptLine("call Kestrin.CustomWebBlocks.notifyBlock 3 \"Configuration\" \"{\\\"a\\\": 1}\"");
    EXPECT_EQ(r.call, "Kestrin.CustomWebBlocks.notifyBlock");
    // A fatal check, because the lines below index `args` and would read past its end if fewer
    // arguments came back.
    ASSERT_EQ(r.args.size(), 3u);
    EXPECT_EQ(std::get<double>(r.args[0]), 3);
    EXPECT_EQ(std::get<std::string>(r.args[1]), "Configuration");
    EXPECT_EQ(std::get<std::string>(r.args[2]), "{\"a\": 1}");
}

TEST(ScriptCommand, ArgumentsTakeTheirKindFromHowTheyAreWritten) {
    // Without a leading `call`, the first word is itself the command name. The array is written
    // without blanks, so it stays one argument.
    ScriptRequest r = parseScriptLine("set_param 7 Limits [0,10,100] true 1e3 -2 word \"5\"");
    EXPECT_EQ(r.call, "set_param");
    ASSERT_EQ(r.args.size(), 8u);
    EXPECT_EQ(std::get<double>(r.args[0]), 7);
    EXPECT_EQ(std::get<std::string>(r.args[1]), "Limits");
    EXPECT_EQ(std::get<std::vector<double>>(r.args[2]), (std::vector<double>{0, 10, 100}));
    EXPECT_EQ(std::get<bool>(r.args[3]), true);
    EXPECT_EQ(std::get<double>(r.args[4]), 1000);
    EXPECT_EQ(std::get<double>(r.args[5]), -2);
    EXPECT_EQ(std::get<std::string>(r.args[6]), "word");
    // Compare with the bare 7 in the first argument: quotes alone decide between a number and a
    // text.
    EXPECT_EQ(std::get<std::string>(r.args[7]), "5");  // quoted: a text
    // Numbers keep their spelling for commands that pass texts on.
    EXPECT_EQ(r.argTexts[4], "1e3");
}

TEST(ScriptCommand, BlankLinesAndCommentsAskForNothing) {
    EXPECT_EQ(parseScriptLine("").call, "");
    EXPECT_EQ(parseScriptLine("   \t ").call, "");
    // The `#` takes the whole line with it, so the word after it is not read as a command.
    EXPECT_EQ(parseScriptLine("# save").call, "");
}

TEST(ScriptCommand, UnreadableLinesSayWhere) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Columns count from 1: in `set_param 1 "open` the name fills columns 1 to 9 and the argument
    // 1 is column 11, which puts the opening quote at 13. In the next case the closing quote is at
    // 15. Arguments count from 1 but array elements from 0, so "argument 2[1]" is the second
    // element of the second argument.
    const Case cases[] = {
        {"call", "call: missing method name (for example Kestrin.CustomWebBlocks.getConfiguration)"},
        {"set_param 1 \"open", "unterminated text starting at column 13"},
        {"set_param 1 \"a\"b", "expected a blank after the text ending at column 15"},
        {"set_param 1 [1,\"x\"]", "argument 2[1]: must be a number"},
    };
    for (const Case& c : cases) {
        try {
            parseScriptLine(c.line);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.line << " accepted";
        } catch (const ScriptSyntaxError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ScriptCommand, AJsonBodyNamesTheCallAndItsArguments) {
    ScriptRequest r = parseScriptJson("{\"call\":\"set_param\",\"args\":[3,\"ScaleMin\",5,[1,2],false]}");
    EXPECT_EQ(r.call, "set_param");
    ASSERT_EQ(r.args.size(), 5u);
    EXPECT_EQ(std::get<double>(r.args[0]), 3);
    // `argTexts` is filled for JSON numbers too and runs parallel to `args`, so index 2 is the
    // same argument in both.
    EXPECT_EQ(r.argTexts[2], "5");
    EXPECT_EQ(std::get<std::vector<double>>(r.args[3]), (std::vector<double>{1, 2}));
    EXPECT_FALSE(std::get<bool>(r.args[4]));
    // Leaving out "args" is allowed and means no arguments; only an "args" of the wrong type is
    // refused, as the next test shows.
    EXPECT_TRUE(parseScriptJson("{\"call\":\"blocks\"}").args.empty());
}

TEST(ScriptCommand, UnusableJsonBodiesAreRefused) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Positions in these messages count from 0 at both levels, unlike those for script lines:
    // args[0][1] is the second element of the first argument.
    const Case cases[] = {
        {"[]", "the body must be a JSON object"},
        {"{}", "\"call\" must be a text naming the method or command"},
        {"{\"call\":\"\"}", "\"call\" must not be empty"},
        {"{\"call\":\"x\",\"args\":{}}", "\"args\" must be an array"},
        {"{\"call\":\"x\",\"args\":[null]}",
         "args[0]: must be a number, a text, a logical, an object or an array of numbers"},
        {"{\"call\":\"x\",\"args\":[[1,\"a\"]]}", "args[0][1]: must be a number"},
    };
    for (const Case& c : cases) {
        try {
            parseScriptJson(c.body);
            ADD_FAILURE() << c.body << " accepted";
        } catch (const ScriptSyntaxError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The command table: every edit command a browser may send is also a script
// command, listed once in "help" and dispatched (not "unknown").
namespace dispatch {

// A host whose `model()` and `save()` throw fixed messages. Getting such a message back from
// `runScript` proves that a command got as far as asking the host, with no real model needed.
class NoModelHost : public vxdemo::ScriptHost {
public:
    vxdemo::Model& model() override { throw std::runtime_error("no model in this test"); }
    vxdemo::SaveTicket save() override { throw std::runtime_error("no save in this test"); }
    std::size_t reload() override { return 0; }
    void requestQuit() override { quit = true; }
    // Set by `requestQuit()` and never cleared, so a test that shares one host must check the
    // refused request before the accepted one.
    bool quit = false;
};

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ScriptCommands, EveryEditCommandIsDispatchedAndListedOnceInHelp) {
    // The added newline lets a command on the very first line of the help match the same pattern
    // as the others.
    const std::string help = "\n" + vxdemo::scriptHelpText();
    NoModelHost host;
    for (const std::string& name : vxdemo::editCommandNames()) {
        SCOPED_TRACE(name);
        // The newline before and the blank after the name pin it to a whole word at the start of a
        // line. A longer command beginning with the same letters, or a mention inside a
        // description, does not count.
        EXPECT_EQ(occurrences(help, "\n" + name + " "), 1u);
        vxdemo::ScriptRequest r;
        // No arguments are given. An edit command must therefore ask for the model before it
        // complains about missing arguments, or the error compared below would be a different one.
        r.call = name;
        vxdemo::ScriptResult result = vxdemo::runScript(r, host, vxdemo::ScriptOrigin::Http);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "no model in this test");  // reached the model, so it was dispatched
    }
}

TEST(ScriptCommands, QuitIsTakenFromStandardInputOnlyAndUnknownNamesAreRefused) {
    NoModelHost host;
    vxdemo::ScriptRequest quit;
    quit.call = "quit";
    EXPECT_FALSE(vxdemo::runScript(quit, host, vxdemo::ScriptOrigin::Http).ok);
    EXPECT_FALSE(host.quit);
    EXPECT_TRUE(vxdemo::runScript(quit, host, vxdemo::ScriptOrigin::StandardInput).ok);
    EXPECT_TRUE(host.quit);
    vxdemo::ScriptRequest unknown;
    unknown.call = "frobnicate";
    // Sent from standard input, the origin that was just allowed to quit, so the refusal comes
    // from the name and not from where the request came from.
    const vxdemo::ScriptResult r = vxdemo::runScript(unknown, host, vxdemo::ScriptOrigin::StandardInput);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "unknown command 'frobnicate' (try help)");
}

}  // namespace dispatch
}  // namespace
