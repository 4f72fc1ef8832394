/*
 * Converts line and arc records to and from the byte elements of a contour stream, and steps
 * through such a stream. Writers put a length word before the body; NextStreamElement checks that
 * length against the stream and hands out the body, which the readers then decode. The length
 * tells the caller which reader applies, as the readers do not check it.
 */
#include "app/geometry/VectorLayerRecords.h"

#include <cstring>

namespace {

// Copies bytes because a body starts 2 bytes into its element, so its doubles are often unaligned.
// The type of the value decides how many bytes are written.
template <typename T>
void Put(uint8_t* at, int offset, T value) {
    std::memcpy(at + offset, &value, sizeof(T));
}

template <typename T>
T Take(const uint8_t* at, int offset) {
    T value;
    std::memcpy(&value, at + offset, sizeof(T));
    return value;
}

}  // namespace

void WriteLineElement(uint8_t* at, const LineRecord& line) {
    Put<uint16_t>(at, 0, kLineElementBytes);
    uint8_t* body = at + kElementHeaderBytes;
    Put(body, 0, line.x1);
    Put(body, 8, line.y1);
    Put(body, 16, line.x2);
    Put(body, 24, line.y2);
    Put(body, 32, line.pointCount);
    Put<uint32_t>(body, 36, 0);
}

void WriteArcElement(uint8_t* at, const ArcRecord& arc) {
    Put<uint16_t>(at, 0, kArcElementBytes);
    uint8_t* body = at + kElementHeaderBytes;
    // Clears the gaps at 67 to 71 and 73 to 79, which no field below fills.
    std::memset(body, 0, kArcElementBytes);
    Put(body, 0, arc.startX);
    Put(body, 8, arc.startY);
    Put(body, 16, arc.endX);
    Put(body, 24, arc.endY);
    Put(body, 32, arc.centreX);
    Put(body, 40, arc.centreY);
    Put(body, 48, arc.startAngle);
    Put(body, 56, arc.endAngle);
    Put(body, 64, arc.counterClockwise);
    Put(body, 65, arc.fullCircle);
    Put(body, 66, arc.straight);
    Put(body, 72, arc.largeArc);
    Put(body, 80, arc.radius);
}

LineRecord ReadLineElement(const uint8_t* body) {
    return {Take<double>(body, 0), Take<double>(body, 8), Take<double>(body, 16), Take<double>(body, 24),
            Take<int32_t>(body, 32)};
}

ArcRecord ReadArcElement(const uint8_t* body) {
    ArcRecord arc{};
    arc.startX = Take<double>(body, 0);
    arc.startY = Take<double>(body, 8);
    arc.endX = Take<double>(body, 16);
    arc.endY = Take<double>(body, 24);
    arc.centreX = Take<double>(body, 32);
    arc.centreY = Take<double>(body, 40);
    arc.startAngle = Take<double>(body, 48);
    arc.endAngle = Take<double>(body, 56);
    arc.counterClockwise = Take<uint8_t>(body, 64);
    arc.fullCircle = Take<uint8_t>(body, 65);
    arc.straight = Take<uint8_t>(body, 66);
    arc.largeArc = Take<uint8_t>(body, 72);
    arc.radius = Take<double>(body, 80);
    return arc;
}

// On false, neither the offset nor the element changes. A line followed by an arc moves the offset
// from 0 to 42 to 132, where the stream ends. The body points into the stream and lives only as
// long as it does.
bool NextStreamElement(const uint8_t* stream, int streamBytes, int* offset, StreamElement* element) {
    if (!stream || *offset < 0 || *offset + kElementHeaderBytes > streamBytes) return false;
    const uint16_t length = Take<uint16_t>(stream, *offset);
    if (*offset + kElementHeaderBytes + length > streamBytes) return false;
    element->length = length;
    element->body = stream + *offset + kElementHeaderBytes;
    *offset += kElementHeaderBytes + length;
    return true;
}
