// qorSetTraceOutput: the program's own choice of where trace lines go, over whatever QOR_TRACE
// said, for every library of the process: the System Manager's and the example system's
// (qorsample, loaded through the registry), whose lines are checked alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "message_stdout.h"
#include "module_fixtures.h"
#include "qor/object.h"
#include "qor/qor.h"
#include "trace_variable.h"

namespace {

using namespace qortest;

constexpr GUID kExampleSystemId = {0x07A17521, 0xA626, 0x11D0, {0xB1, 0x1F, 0x00, 0x20, 0xAF, 0x27, 0xA8, 0x37}};

std::string Joined(const std::vector<std::string>& writes) {
    std::string all;
    for (const auto& w : writes) all += w;
    all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
    return all;
}

bool Holds(const std::string& text, const char* line) { return text.find(line) != std::string::npos; }

// A line of each library: the System Manager's entry and last Release, and the example system's
// entry and count.
void ExpectLinesOfBothLibraries(const std::string& text) {
    EXPECT_TRUE(Holds(text, "\tDebug: Call to qorConnectSystemManager\n")) << text;
    EXPECT_TRUE(Holds(text, "\tDebug: Call to CqorSystemManager::IUnknown::Release(1 to 0)\n")) << text;
    EXPECT_TRUE(Holds(text, "\tDebug: Call to QOR_GetServiceObject\n")) << text;
    EXPECT_TRUE(Holds(text, "\tDebug: Call to CqorSystemObject::IUnknown::AddRef(0 to 1)\n")) << text;
    EXPECT_TRUE(Holds(text, "\tDebug: Call to CqorSystemObject::IUnknown::Release(1 to 0)\n")) << text;
}

class TraceOutputCall : public ::testing::Test {
protected:
    void SetUp() override { EmptyRegistryKey(QOR_SYSTEM_MANAGER_REGISTRY_KEY); }
    void TearDown() override {
        EXPECT_EQ(0, allocator_.LiveBlocks());
        ClearRegistryKey(QOR_SYSTEM_MANAGER_REGISTRY_KEY);
    }

    // The road of a client: the System Manager, the example system published in its registry and
    // connected through the enumeration, then everything released.
    void ConnectTheExampleSystem() {
        qor::ComPtr<IqorSystemManager> manager;
        ASSERT_EQ(S_OK, qorConnectSystemManager(0, 0, &allocator_, QOR_ENCODING_DEFAULT, nullptr, &IID_IqorSystemManager,
                                                manager.PutVoid()));
        qor::ComPtr<IqorServiceRegistry> registry = manager.As<IqorServiceRegistry>();
        ASSERT_TRUE(registry);
        const OleString location = OleOf(OutputFolder() / QOR_SAMPLE_FILE);
        GUID key;
        ASSERT_EQ(S_OK, registry->PublishServiceEntry(&kExampleSystemId, &QOR_SERVICE_TYPE_SYSTEM, nullptr,
                                                      &QOR_MODULE_TYPE_LIBRARY, location.c_str(), QOR_ENCODING_DEFAULT, &key));
        {
            qor::ComPtr<IEnumOfObject> systems;
            ASSERT_EQ(S_OK, manager->EnumerateSystems(&IID_IEnumOfObject, systems.PutVoid()));
            qor::ComPtr<IUnknown> first;
            ASSERT_EQ(S_OK, systems->GetNext(1, first.Put(), nullptr));
            EXPECT_TRUE(first.As<IqorSystem>());
        }
        EXPECT_EQ(S_OK, registry->UnpublishServiceEntry(&key));
    }

    CountingAllocator allocator_;
};

// The call's choice, whatever the variable said before it: standard output, nowhere, or a file
// (in the case the program writes it), for the lines of both libraries.
TEST_F(TraceOutputCall, GovernsTheLinesOfEveryLibraryOverTheVariable) {
    const TraceFile variableFile("variable"), chosenFile("chosen");
    const std::string chosenInOtherCase = "FILE:" + chosenFile.Path();
    const struct {
        const char* what;
        std::string variable;  // QOR_TRACE as the program started with it; empty: unset
        std::string call;
        bool toStandardOutput;
        bool toChosenFile;
    } cases[] = {
        {"off, then standard output", "off", "stdout", true, false},
        {"a file, then standard output", variableFile.Choice(), "STDOUT", true, false},
        {"unset, then nowhere", "", "off", false, false},
        {"standard output, then nowhere", "stdout", "Off", false, false},
        {"a file, then another", variableFile.Choice(), chosenFile.Choice(), false, true},
        {"standard error, then a file named in other case", "stderr", chosenInOtherCase, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chosenFile.Write("an earlier line\n");
        const TraceVariable variable(c.variable.empty() ? nullptr : c.variable.c_str());
        MessageStdout caught;
        ASSERT_TRUE(caught.Ok());
        ASSERT_EQ(S_OK, qorSetTraceOutput(c.call.c_str()));
        EXPECT_EQ(c.call, TraceVariable::Now().value_or("(unset)"));
        ASSERT_NO_FATAL_FAILURE(ConnectTheExampleSystem());
        std::fputs("the client's own line\n", stdout);
        const std::string out = Joined(caught.Finish());

        EXPECT_TRUE(Holds(out, "the client's own line\n"));
        if (c.toStandardOutput) {
            ExpectLinesOfBothLibraries(out);
        } else {
            EXPECT_EQ("the client's own line\n", out);
        }
        const std::string chosen = chosenFile.Read();
        if (c.toChosenFile) {
            ASSERT_EQ(0u, chosen.rfind("an earlier line\n\tDebug: Call to qorConnectSystemManager\n", 0)) << chosen;
            ExpectLinesOfBothLibraries(chosen);
        } else {
            EXPECT_EQ("an earlier line\n", chosen);
        }
        EXPECT_FALSE(variableFile.Exists()) << "the variable's file got lines";
    }
}

// A choice the call refuses changes nothing: the variable keeps its value, no file is made.
TEST_F(TraceOutputCall, RefusesWhatNamesNoPlaceAndChangesNothing) {
    const TraceFile missingFolder("missing-folder");
    const std::string unopenable = "file:" + missingFolder.Path() + "/trace.txt";
    const struct {
        const char* what;
        const char* call;
        HRESULT expected;
    } cases[] = {
        {"no text", nullptr, E_INVALIDARG},
        {"empty text", "", E_INVALIDARG},
        {"an unknown word", "verbose", E_INVALIDARG},
        {"a word and a blank", "stderr ", E_INVALIDARG},
        {"a file without a path", "file:", E_INVALIDARG},
        {"a file in a missing folder", unopenable.c_str(), E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TraceVariable variable("off");
        EXPECT_EQ(c.expected, qorSetTraceOutput(c.call));
        EXPECT_EQ("off", TraceVariable::Now().value_or("(unset)"));
    }
    EXPECT_FALSE(missingFolder.Exists());
}

}  // namespace
