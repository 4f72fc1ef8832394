#pragma once
// An interpreter started up without a program, recording into its own
// output array, for tests that feed it single lines.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/machine/InterpreterDriver.h"

namespace mivra::test {

class InterpreterSession {
public:
    InterpreterSession() : interpreter_(std::make_unique<Interpreter>()) {
        interpreter_->Output().CanonBeginOutput(0);
        StartInterpreter(*interpreter_, nullptr);
    }

    int Run(const std::string& line) { return interpreter_->interp_execute(line.c_str()); }
    // Runs lines until one fails; its code, or 0.
    int RunAll(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (int code = Run(line); code > INTERP_ENDFILE) return code;
        }
        return 0;
    }

    std::vector<CanonRecord> Records() const {
        std::vector<CanonRecord> records;
        const CanonRecordList* array = interpreter_->Output().Current();
        for (int i = 0; array && i < array->Count(); ++i) {
            CanonRecord record;
            array->GetAt(i, &record);
            records.push_back(record);
        }
        return records;
    }
    // Only the records of the given code.
    std::vector<CanonRecord> Records(int code) const {
        std::vector<CanonRecord> all = Records(), some;
        for (const CanonRecord& record : all) {
            if (record.Code == code) some.push_back(record);
        }
        return some;
    }
    // Straight moves, arcs and dwells, in order.
    std::vector<CanonRecord> Motion() const {
        std::vector<CanonRecord> all = Records(), motion;
        for (const CanonRecord& record : all) {
            if (record.Code >= CANON_STRAIGHT_RAPID && record.Code <= CANON_DWELL) motion.push_back(record);
        }
        return motion;
    }
    void ClearRecords() { interpreter_->Output().CanonBeginOutput(0); }

    Interpreter& interpreter() { return *interpreter_; }
    InterpreterSettings& settings() { return interpreter_->Settings(); }

private:
    std::unique_ptr<Interpreter> interpreter_;
};

inline void WriteProgram(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace mivra::test
