#pragma once
// The construction mirror that every layer loader takes: bit 0 negates X,
// bit 1 negates Y (the dialogs' "Mirror X" is 2: the board is flipped about
// the X axis, so Y changes sign).

enum LayerMirror : int {
    kMirrorNone = 0,
    kMirrorNegateX = 1,
    kMirrorNegateY = 2,
};
