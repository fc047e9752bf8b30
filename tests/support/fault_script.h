// Faults injected into the calls of the file layer: a test's wrapper of a
// FileCalls entry asks its script for an answer before it lets the host do
// the call.
#pragma once

#include "platform/machine.h"
#include "tests/support/scripted_machine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Scripted answers are taken in turn, the last one repeated; an answer of 0,
// or an empty script, lets the host do the call. With NameEnding set, only
// calls on files whose name ends with it take an answer and are counted.
struct FaultScript {
    std::vector<DosError> Answers;
    std::vector<uint32_t> AttemptTicks; // virtual time of every call
    size_t Next = 0;
    std::string NameEnding;

    DosError Take() {
        AttemptTicks.push_back(VirtualTicks());
        if (Answers.empty()) {
            return ErrNone;
        }
        DosError answer = Answers[std::min(Next, Answers.size() - 1)];
        ++Next;
        return answer;
    }

    // The answer for a call on the file called name.
    DosError TakeFor(std::string_view name) {
        return name.ends_with(NameEnding) ? Take() : ErrNone;
    }

    size_t Calls() const { return AttemptTicks.size(); }

    // Fails only the n-th call (counted from 1) with error.
    static FaultScript FailingCall(size_t n, DosError error, std::string_view nameEnding) {
        FaultScript script;
        script.Answers.assign(n - 1, ErrNone);
        script.Answers.push_back(error);
        script.Answers.push_back(ErrNone);
        script.NameEnding = nameEnding;
        return script;
    }
};
