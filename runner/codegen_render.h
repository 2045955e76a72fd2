// codegen_render.h - the host's side of the code-generation record: the text
// and pair hooks, which render the record as readable text (one line per
// entry) and keep every hook call as the hook saw it.
//
//   runner::CodegenRenderer r;
//   r.install(block.info());
//   block.call(119);
//   std::string text = r.text();
#ifndef QUENLATRO_RUNNER_CODEGEN_RENDER_H
#define QUENLATRO_RUNNER_CODEGEN_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/block_record.h"

namespace runner {

// One hook call, as the hook received it.
struct CodegenCall {
    enum class Kind { Text, Pair };
    Kind kind = Kind::Text;
    int32_t result = 1;  // what the hook returned

    std::string text;  // Text: the line

    // Pair: the arguments, and the values read from value by code and data type.
    int32_t code = -1;
    std::string name;
    bool nameNull = false;
    const void *value = nullptr;
    int32_t dataTypeWord = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    const void *realPointer = nullptr;  // split codes: the split value's two pointers
    const void *imagPointer = nullptr;
    bool decoded = false;       // the values below were read
    std::vector<double> real;   // numbers, int32 and boolean values as doubles
    std::vector<double> imag;   // split values with an imaginary part
};

class CodegenRenderer {
public:
    // Installs both hooks and this renderer as their context. The renderer
    // must outlive every call that may reach the hooks.
    void install(HostInfo &info);

    // The rendered record: every line that a hook accepted, each ending in '\n'.
    std::string text() const;
    const std::vector<std::string> &lines() const { return lines_; }

    // Every hook call in order, accepted or not.
    const std::vector<CodegenCall> &calls() const { return calls_; }
    // The pair hook's calls alone.
    std::vector<CodegenCall> pairs() const;

    // The call-th call (from 1) of the text or the pair hook returns result
    // instead of 1 and writes nothing; 0 turns the failure off.
    void failTextAt(int call, int32_t result) { failText_ = {call, result}; }
    void failPairAt(int call, int32_t result) { failPair_ = {call, result}; }

    // Forgets every line and call; the failure settings stay.
    void clear();

    // One entry rendered as its line, without the indent: "IC = [0] (code 9, double, 1x1)".
    static std::string renderEntry(const CodegenCall &call);
    // "double", "int32", "boolean", or "type N"; "complex " first when bit 16 is set.
    static std::string dataTypeName(int32_t dataTypeWord);
    // A double that reads back exactly.
    static std::string formatDouble(double value);

    static int32_t textHook(void *context, const char *text);
    static int32_t pairHook(void *context, int32_t code, const char *name, const void *value,
                            int32_t dataTypeWord, int32_t rows, int32_t columns);

private:
    struct Failure {
        int call = 0;
        int32_t result = 1;
    };
    int32_t onText(const char *text);
    int32_t onPair(int32_t code, const char *name, const void *value, int32_t dataTypeWord,
                   int32_t rows, int32_t columns);

    std::vector<std::string> lines_;
    std::vector<CodegenCall> calls_;
    int textCalls_ = 0;
    int pairCalls_ = 0;
    Failure failText_;
    Failure failPair_;
};

}  // namespace runner

#endif  // QUENLATRO_RUNNER_CODEGEN_RENDER_H
