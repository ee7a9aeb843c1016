// Stored background bytes that start as a TIFF, through the program's own
// TIFF reader: its directory check and its decoding agree, and a picture it
// reads, written again, reads back the same.
#include "graphics/BaselineTiff.h"
#include "graphics/BoundedImageReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const BaselineTiff::Limits limits = BoundedImageReader::tiffLimits();
    QSize probed;
    const BaselineTiff::Outcome checked = BaselineTiff::probe(bytes, limits, &probed);
    BaselineTiff::Outcome outcome = BaselineTiff::Outcome::NotTiff;
    QSize given;
    const QImage image = BaselineTiff::read(bytes, limits, &outcome, nullptr, &given);
    if (checked != outcome || probed != given || image.isNull() != (outcome != BaselineTiff::Outcome::Read))
        std::abort();
    if (image.isNull()) return 0;
    if (image.size() != given || image.format() != QImage::Format_RGB888) std::abort();
    const QImage again = BaselineTiff::read(BaselineTiff::write(image), limits);
    if (again != image) std::abort();
    return 0;
}
