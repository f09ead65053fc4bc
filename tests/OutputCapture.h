// Captures what the code under test writes to standard output.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class OutputCapture {
public:
    OutputCapture() : previous(std::cout.rdbuf(captured.rdbuf())) {}
    ~OutputCapture() { std::cout.rdbuf(previous); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Everything written since the capture began or since the last take.
    std::string take() {
        std::string text = captured.str();
        captured.str({});
        return text;
    }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};
