/*
 * Packs a pixel's identity into one integer, with the mirror in bits 0-4, the eye in bits 5-9 and
 * the pixel number in bits 10-19, and converts between pixel numbers and camera positions.
 */
#include "EyeEvent/FdUtil.h"

namespace FdUtil {

namespace {

constexpr UInt_t kMirrorShift = 0;
constexpr UInt_t kMirrorMask = 0x1f;
constexpr UInt_t kEyeShift = 5;
constexpr UInt_t kEyeMask = 0x1f;
constexpr UInt_t kPixelShift = 10;
constexpr UInt_t kPixelMask = 0x3ff;

UInt_t Field(UInt_t id, UInt_t shift, UInt_t mask) {
  return (id >> shift) & mask;
}

UInt_t WithField(UInt_t id, UInt_t shift, UInt_t mask, UInt_t value) {
  // Clears the old field first, then cuts the value to its width so that it cannot spill into a
  // neighbour: mirror 33 is stored as 1.
  return (id & ~(mask << shift)) | ((value & mask) << shift);
}

} // namespace

Fd::Fd(UInt_t eye, UInt_t mirror, UInt_t pixel) {
  SetEyeNo(eye);
  SetMirrorNo(mirror);
  SetPixelNumber(pixel);
}

void Fd::SetEyeNo(UInt_t eye) {
  fId = WithField(fId, kEyeShift, kEyeMask, eye);
}
void Fd::SetMirrorNo(UInt_t mirror) {
  fId = WithField(fId, kMirrorShift, kMirrorMask, mirror);
}
void Fd::SetPixelNumber(UInt_t pixel) {
  fId = WithField(fId, kPixelShift, kPixelMask, pixel);
}

UInt_t Fd::GetEyeNo() const {
  return Field(fId, kEyeShift, kEyeMask);
}
UInt_t Fd::GetMirrorNo() const {
  return Field(fId, kMirrorShift, kMirrorMask);
}
UInt_t Fd::GetPixelNumber() const {
  return Field(fId, kPixelShift, kPixelMask);
}

UInt_t Fd::GetRowNo(UInt_t pixelNumber) {
  // Numbers run down the 22 rows of a column before moving to the next: pixel 23 is row 1 of
  // column 2. 0 means no pixel.
  return pixelNumber == 0 ? 0 : (pixelNumber - 1) % kNRows + 1;
}

UInt_t Fd::GetColumnNo(UInt_t pixelNumber) {
  return pixelNumber == 0 ? 0 : (pixelNumber - 1) / kNRows + 1;
}

UInt_t Fd::PixelNumberAt(UInt_t column, UInt_t row) {
  if (column < 1 || column > kNColumns || row < 1 || row > kNRows) {
    return 0;
  }
  return (column - 1) * kNRows + row;
}

} // namespace FdUtil
