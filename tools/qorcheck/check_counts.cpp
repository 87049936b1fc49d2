// Reference counting, the owner's references and the allocator's blocks: counts that answer
// consistently, from one thread and from several at once; the last Release answering 0; every
// reference on the owner and every block of the allocator given back by the time the object is
// gone (blocks handed to the caller the caller gives back).
#include <algorithm>
#include <atomic>
#include <thread>

#include "checks.h"

namespace qorcheck {

namespace {

// Each phase makes kThreads * kStepsPerThread = 8 * 1000 = 8000 calls, so from a count of 1 the
// AddRef phase ends at 8001 and the Release phase ends at 1 again. The bounds in the checks below
// are worked out from these two constants.
constexpr int kThreads = 8;
constexpr int kStepsPerThread = 1000;

// The values one phase of several threads answered, each thread's in one list.
using Answers = std::vector<std::vector<ULONG>>;

// All threads call the one step object, so it must bear being called from several threads at once.
// The function returns only after every thread has ended, so a caller may go straight on to
// single-threaded calls.
template <typename Step>
Answers AllAtOnce(Step step) {
    // The outer list has its full size before any thread starts and is never resized, so each
    // thread can append to its own inner list without a lock.
    Answers answers(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Room is reserved before the thread reports ready, which keeps the growth of the list
            // out of the contended loop.
            answers[t].reserve(kStepsPerThread);
            // Each thread counts itself in and then yields until all 8 have done so. Without this
            // gate the first thread could finish its 1000 steps before the last one starts, and
            // the calls would hardly overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kStepsPerThread; ++i) answers[t].push_back(step());
        });
    }
    // The threads hold references to answers, ready and step, so they must be joined before any of
    // these goes out of scope.
    for (std::thread& thread : threads) thread.join();
    return answers;
}

// Whether the answers are exactly the values first .. first + count - 1, each once.
bool EachOnce(const Answers& answers, ULONG first) {
    std::vector<ULONG> all;
    for (const auto& one : answers) all.insert(all.end(), one.begin(), one.end());
    // Which thread gets which count is left to the scheduler, so only the merged, sorted values
    // can be compared.
    std::sort(all.begin(), all.end());
    // A duplicate or a gap shows at the first index out of step: for first = 2, the sorted values
    // 2, 3, 3, 5 fail at index 2, where 4 is due. The number of values is not compared, so an
    // empty list would pass; AllAtOnce fills in all 8000.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] != first + i) return false;
    }
    return true;
}

}  // namespace

Verdict CheckReferenceCounts(Session& session) {
    Environment& env = session.Fresh();
    std::string why;
    qor::ComPtr<IUnknown> made = session.Make(env, why);
    if (!made) return Verdict::Failed("no object to check: " + why);
    // From here one reference belongs to this function, and nothing gives it back automatically.
    // That is why there is no return before the last Release below.
    IUnknown* object = made.Detach();  // the check counts by hand from here

    std::string problem;
    // Only the first wrong answer is kept, since later ones tend to follow from it. The AddRef or
    // Release is an argument, so it is carried out even when a problem is already recorded, and
    // the count still comes down in step.
    auto expect = [&](const char* call, ULONG answered, ULONG due, const char* when) {
        if (problem.empty() && answered != due) {
            problem = std::string(call) + " answered " + std::to_string(answered) + (*when != 0 ? std::string(" ") + when : "") + "; " +
                      std::to_string(due) + " was due";
        }
    };
    session.Calling(env, "AddRef");
    expect("AddRef", object->AddRef(), 2, "right after QOR_GetServiceObject handed out the object with one reference");
    session.Calling(env, "AddRef");
    expect("AddRef", object->AddRef(), 3, "at a count of 2");
    session.Calling(env, "Release");
    expect("Release", object->Release(), 2, "at a count of 3");
    session.Calling(env, "Release");
    expect("Release", object->Release(), 1, "at a count of 2");

    session.Calling(env, "AddRef from " + std::to_string(kThreads) + " threads at once, " + std::to_string(kStepsPerThread) + " each");
    const Answers added = AllAtOnce([object] { return object->AddRef(); });
    // Starting at 1, the 8000 calls must answer 2 to 8001. Two threads that read the same old
    // count would both answer the same value, which EachOnce finds as a duplicate.
    if (problem.empty() && !EachOnce(added, 2)) {
        problem = "AddRef from " + std::to_string(kThreads) + " threads at once did not answer each count from 2 to " +
                  std::to_string(1 + kThreads * kStepsPerThread) + " once: the count is not changed in one step";
    }
    session.Calling(env, "Release from " + std::to_string(kThreads) + " threads at once, " + std::to_string(kStepsPerThread) + " each");
    const Answers released = AllAtOnce([object] { return object->Release(); });
    // Release answers the count after it is lowered, so from 8001 the answers run from 8000 to 1.
    // None of these calls should reach 0, and the object stays alive for the steps that follow.
    if (problem.empty() && !EachOnce(released, 1)) {
        problem = "Release from " + std::to_string(kThreads) + " threads at once did not answer each count from " +
                  std::to_string(kThreads * kStepsPerThread) + " down to 1 once";
    }
    session.Calling(env, "AddRef and Release in turn from " + std::to_string(kThreads) + " threads at once");
    // The answers are dropped here because they depend on how the threads interleave: with one
    // extra reference per thread, the count may be anywhere from 1 to 9. The AddRef after it, due
    // to answer 2, shows whether the count came back to 1.
    AllAtOnce([object] {
        object->AddRef();
        return object->Release();
    });
    session.Calling(env, "AddRef");
    expect("AddRef", object->AddRef(), 2, "after threads added and released as many references as they took, at a count of 1");
    session.Calling(env, "Release");
    expect("Release", object->Release(), 1, "at a count of 2");
    session.Calling(env, "the last Release");
    // This gives back the reference taken over by Detach. The object must not be touched after it,
    // and only now can a recorded problem be returned.
    expect("The last Release", object->Release(), 0, "");
    if (!problem.empty()) return Verdict::Failed(problem);
    return {};
}

Verdict CheckOwnerReferences(Session& session) {
    Environment& env = session.Fresh();
    Exercise(session, env);
    // The balance is read only once Exercise has returned; a reading taken while the object still
    // lived could count references it rightly holds.
    const int32_t kept = env.owner.References();
    if (kept > 0) {
        return Verdict::Failed(std::to_string(kept) + (kept == 1 ? " reference" : " references") +
                               " on the owner never given back after the object's last Release (" + env.owner.Ledger() + ")");
    }
    // A negative balance means more references given back than taken. It is negated for the
    // message, so -2 reads as "2 references".
    if (kept < 0) {
        return Verdict::Failed(std::to_string(-kept) + (kept == -1 ? " reference" : " references") +
                               " on the owner given back that the object never took (" + env.owner.Ledger() + ")");
    }
    return {};
}

Verdict CheckAllocator(Session& session) {
    Environment& env = session.Fresh();
    Exercise(session, env);
    std::vector<std::string> problems = env.allocator.Problems();
    // A reference balance other than 0 joins the allocator's own problems, so one verdict can
    // report both.
    if (const int32_t kept = env.allocator.References(); kept != 0) {
        problems.push_back(kept > 0 ? std::to_string(kept) + " reference(s) on the allocator never given back"
                                    : std::to_string(-kept) + " reference(s) on the allocator given back that were never taken");
    }
    if (problems.empty()) return {};
    std::string text = problems.front();
    // At most three problems are spelled out: with five, the text holds the first three and ends
    // in "and 2 more".
    for (size_t i = 1; i < problems.size() && i < 3; ++i) text += "; " + problems[i];
    if (problems.size() > 3) text += "; and " + std::to_string(problems.size() - 3) + " more";
    return Verdict::Failed(text);
}

}  // namespace qorcheck
