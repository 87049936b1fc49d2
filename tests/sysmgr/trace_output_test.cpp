// qorSetTraceOutput: the program's own choice of where trace lines go, over whatever QOR_TRACE
// said, for every library of the process: the System Manager's and the example system's
// (qorsample, loaded through the registry), whose lines are checked alike. The variable is set
// here as a process would start with it: announced, so that the libraries already loaded read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "message_stdout.h"
#include "module_fixtures.h"
#include "qor/object.h"
#include "qor/qor.h"
#include "registry_tree.h"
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

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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

// Lines go where the variable says until the call, then where the call says, for both libraries;
// the variable's place gets nothing more.
TEST_F(TraceOutputCall, GovernsTheLinesOfEveryLibraryOverTheVariable) {
    enum class Place { Nowhere, StandardOutput, StandardError, VariableFile, ChosenFile };
    const TraceFile variableFile("variable"), chosenFile("chosen");
    const struct {
        const char* what;
        std::string variable;  // QOR_TRACE before the call; empty: unset
        Place before;
        std::string call;
        Place after;
    } cases[] = {
        {"off, then standard output", "off", Place::Nowhere, "stdout", Place::StandardOutput},
        {"a file, then standard output", variableFile.Choice(), Place::VariableFile, "STDOUT", Place::StandardOutput},
        {"unset, then nowhere", "", Place::StandardOutput, "off", Place::Nowhere},
        {"a file, then another", variableFile.Choice(), Place::VariableFile, chosenFile.Choice(), Place::ChosenFile},
        {"standard error, then a file named in other case", "stderr", Place::StandardError, "FILE:" + chosenFile.Path(),
         Place::ChosenFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        variableFile.Write("");
        chosenFile.Write("");
        const TraceVariable variable(c.variable.empty() ? nullptr : c.variable.c_str());

        // One round of the client's road; what reached standard output and each file in it.
        auto round = [&](std::string* out, std::string* inVariableFile, std::string* inChosenFile) {
            const std::string variableBefore = variableFile.Read(), chosenBefore = chosenFile.Read();
            MessageStdout caught;
            ASSERT_TRUE(caught.Ok());
            ASSERT_NO_FATAL_FAILURE(ConnectTheExampleSystem());
            std::fputs("the client's own line\n", stdout);
            *out = Joined(caught.Finish());
            *inVariableFile = variableFile.Read().substr(variableBefore.size());
            *inChosenFile = chosenFile.Read().substr(chosenBefore.size());
        };
        auto expectLinesIn = [](Place place, const std::string& out, const std::string& inVariableFile,
                                const std::string& inChosenFile) {
            EXPECT_TRUE(EndsWith(out, "the client's own line\n")) << out;
            if (place == Place::StandardOutput) ExpectLinesOfBothLibraries(out);
            else EXPECT_EQ("the client's own line\n", out);
            if (place == Place::VariableFile) ExpectLinesOfBothLibraries(inVariableFile);
            else EXPECT_EQ("", inVariableFile);
            if (place == Place::ChosenFile) ExpectLinesOfBothLibraries(inChosenFile);
            else EXPECT_EQ("", inChosenFile);
        };

        std::string out, inVariableFile, inChosenFile;
        ASSERT_NO_FATAL_FAILURE(round(&out, &inVariableFile, &inChosenFile));
        {
            SCOPED_TRACE("before the call");
            expectLinesIn(c.before, out, inVariableFile, inChosenFile);
        }
        ASSERT_EQ(S_OK, qorSetTraceOutput(c.call.c_str()));
        EXPECT_EQ(c.call, TraceVariable::Now().value_or("(unset)"));
        ASSERT_NO_FATAL_FAILURE(round(&out, &inVariableFile, &inChosenFile));
        {
            SCOPED_TRACE("after the call");
            expectLinesIn(c.after, out, inVariableFile, inChosenFile);
        }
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
