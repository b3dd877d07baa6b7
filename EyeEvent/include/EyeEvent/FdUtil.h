// FdUtil::Fd: the identity of an FD channel (eye, mirror, pixel) packed into one
// 32-bit word, with the camera geometry that turns a pixel number into a row and
// a column.  FdUtil::TimeConvert (Unix seconds <-> GPS seconds) comes from the
// date utilities and is made available here as well.
//
// Packing: bits 0-4 the mirror number (0-31), bits 5-9 the eye number (0-31),
// bits 10-19 the pixel number (0-1023); a setter keeps only the bits of its field.
// Mirror numbers of an eye are 1-6; a pixel list may number them m + 6k for a
// mirror offset k (see TEyePixelList).
//
// Camera: 440 pixels in 20 columns of 22 rows, numbered 1-440 column by column:
// pixel p lies in column (p - 1) / 22 + 1 and row (p - 1) % 22 + 1.  Pixel 0 is
// no pixel: its row and column are 0.
#pragma once

#include "DateUtils/DateUtils.h"

#include <Rtypes.h>

namespace FdUtil {

class Fd {
public:
  static constexpr UInt_t kNRows = 22;
  static constexpr UInt_t kNColumns = 20;
  static constexpr UInt_t kNPixels = kNRows * kNColumns;

  Fd() = default;
  explicit Fd(UInt_t id) : fId(id) {}
  Fd(UInt_t eye, UInt_t mirror, UInt_t pixel);

  void SetEyeNo(UInt_t eye);
  void SetMirrorNo(UInt_t mirror);
  void SetPixelNumber(UInt_t pixel);

  UInt_t GetEyeNo() const;
  UInt_t GetMirrorNo() const;
  UInt_t GetPixelNumber() const;
  UInt_t GetRowNo() const { return GetRowNo(GetPixelNumber()); }
  UInt_t GetColumnNo() const { return GetColumnNo(GetPixelNumber()); }
  UInt_t GetId() const { return fId; }

  // Row (1-22) and column (1-20) of a pixel number; 0 for pixel 0.
  static UInt_t GetRowNo(UInt_t pixelNumber);
  static UInt_t GetColumnNo(UInt_t pixelNumber);
  // Pixel number at (column, row); 0 outside the camera.
  static UInt_t PixelNumberAt(UInt_t column, UInt_t row);

  bool operator==(const Fd& other) const { return fId == other.fId; }
  bool operator!=(const Fd& other) const { return fId != other.fId; }

private:
  UInt_t fId = 0;
};

} // namespace FdUtil
