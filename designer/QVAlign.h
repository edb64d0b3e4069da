// The alignment and sizing commands of the designer: their numbers, sets of them, and the two
// spacings the spacing commands remember for every designer of the process.
#pragma once

#include <cstdint>

enum TQVAlignCommand : int {
    acAlignLeft = 0,
    acAlignRight = 1,
    acAlignTop = 2,
    acAlignBottom = 3,
    acAlignCenterH = 4,
    acAlignCenterV = 5,
    acSameWidth = 6,
    acSameHeight = 7,
    acSameSize = 8,
    acSameGrapH = 9,
    acSameGrapV = 10,
    acSameProperty = 11,
};

// A set of commands: bit n holds command n; bits 12 to 15 are never members.
using TQVAlignCommands = uint16_t;
constexpr TQVAlignCommands kAlignCommandMask = 0x0FFF;

constexpr TQVAlignCommands AlignSet(TQVAlignCommand command) {
    return TQVAlignCommands(1u << command);
}

// The last accepted spacing (mm) of the horizontal and the vertical spacing command, offered as
// the prompt's default; 0 until one is accepted.
namespace TQVAlignSpacing {
int Horizontal();
int Vertical();
// Both back to 0 (tests).
void Reset();
} // namespace TQVAlignSpacing
