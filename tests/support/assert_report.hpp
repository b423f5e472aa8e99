// The regular expression of glibc's assertion report for a source file and
// a function text: "<file>:<line>: <function>: Assertion `false' failed".
#pragma once

#include <string>

namespace qeltest {

inline std::string assertReport(const std::string& file, const std::string& function) {
    auto escape = [](const std::string& text) {
        std::string re;
        for (char ch : text) {
            if (std::string("()*[].+?^$|\\{}").find(ch) != std::string::npos) re += '\\';
            re += ch;
        }
        return re;
    };
    return escape(file) + ":[0-9]+: " + escape(function) + ": Assertion `false' failed";
}

}  // namespace qeltest
