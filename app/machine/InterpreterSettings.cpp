/*
 * Sorts G and M codes into modal groups and turns a status code into a short numbered text. All
 * three functions depend on their arguments alone and share no state, so they can be called in any
 * order.
 */
#include "app/machine/InterpreterSettings.h"

#include <cstdio>

int GCodeGroup(int code) {
    switch (code) {
        // Group 0 is a valid result, so callers must test for -1, not for zero.
        case 40:
        case 100:
        case 280:
        case 281:
        case 300:
        case 301:
        case 530:
        case 920:
        case 921:
        case 922:
        case 923:
            return 0;
        case 0:
        case 10:
        case 20:
        case 30:
        case 330:
        case 382:
        case 730:
        case 800:
        case 810:
        case 820:
        case 830:
        case 840:
        case 850:
        case 860:
        case 870:
        case 880:
        case 890:
            return 1;
        case 170:
        case 180:
        case 190:
            return 2;
        case 900:
        case 910:
            return 3;
        // G90.1 and G91.1 have a group apart from G90 and G91, so the arc centre mode and the
        // distance mode do not compete.
        case 901:
        case 911:
            return 4;
        case 930:
        case 940:
            return 5;
        case 200:
        case 210:
            return 6;
        case 400:
        case 410:
        case 420:
            return 7;
        case 430:
        case 490:
            return 8;
        case 980:
        case 990:
            return 10;
        case 540:
        case 550:
        case 560:
        case 570:
        case 580:
        case 590:
        case 591:
        case 592:
        case 593:
            return 12;
        case 610:
        case 611:
        case 640:
            return 13;
        default:
            return -1;
    }
}

int MCodeGroup(int code) {
    switch (code) {
        case 0:
        case 1:
        case 2:
        case 30:
        case 60:
            return 4;
        case 62:
        case 63:
        case 64:
        case 65:
            return 5;
        case 6:
            return 6;
        case 3:
        case 4:
        case 5:
            return 7;
        case 7:
        case 8:
        case 9:
            return 8;
        case 48:
        case 49:
            return 9;
        default:
            // Each code from 100 to 199 is its own group, clear of groups 4 to 9: 150 gives 150,
            // 200 gives -1.
            return code >= 100 && code <= 199 ? code : -1;
    }
}

void InterpErrorText(int code, char* destination, size_t size) {
    // With no room even for the terminator, nothing may be written.
    if (size == 0) return;
    // Code 3 gives "Error G435" and 216 gives "Error G648"; a small buffer truncates the text.
    if (code >= 3 && code <= 216)
        std::snprintf(destination, size, "Error G%i", code + 432);
    else
        destination[0] = '\0';
}
