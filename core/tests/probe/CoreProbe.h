// A small library over one build of the core, built once per build; a test links both into one
// process. Each library exports one function, named after its build, that returns these entry
// points.
#pragma once

struct TCoreProbe {
    const char* (*Flavour)(); // the answer of the core linked into the library
    // Gives the library's report a record set of the amounts 1 to rows in field Amt.
    void (*SetRows)(int rows);
    // Evaluates the text on the library's report; writes the value's text form. False (with the
    // message written) when the text does not evaluate or the core threw.
    bool (*Evaluate)(const char* text, char* out, int capacity);
};

extern "C" {
const TCoreProbe* qvcoreprobe_design();
const TCoreProbe* qvcoreprobe_print();
}
