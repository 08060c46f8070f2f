// Checks of a network description that the library makes before OpenCV reads it,
// for descriptions on which OpenCV 4.6 would take the process down during the
// first forward pass (inside detectFace) instead of raising an error.
#ifndef VEMRA_MODEL_SCREENING_H
#define VEMRA_MODEL_SCREENING_H

#include <opencv2/dnn.hpp>

#include <string>
#include <string_view>

namespace vemra {

// Why OpenCV could not run the Caffe description (protobuf text), or "" when
// none of the known faults is found:
// - a field "group" of value 0: a convolution divides by it (SIGFPE);
// - a layer other than "Input" without a bottom: Scale and Reshape, at least,
//   read their input's shape or data from an empty list (SIGSEGV), and no
//   layer OpenCV runs makes sense without an input;
// - an "MVN" or "Power" layer with more than one bottom (Caffe gives both
//   exactly one): OpenCV writes an output per input and reads one it never
//   made (SIGSEGV).
// Text that is not a well-formed description is left for OpenCV's parser.
std::string findUnrunnableLayer(std::string_view description);

// Raises cv::Exception when the description file at `path` is one of the above;
// a file that cannot be read is left for OpenCV to report.
void screenDescriptionFile(const std::string& path);

// cv::dnn::readNetFromCaffe(description, weights), refusing with cv::Exception what
// OpenCV 4.6 would accept and then crash on: a directory as either path (OpenCV
// reads it as an empty file and reports success), the descriptions above, and, once
// parsed, CumSum layers, Deconvolution without trained weights and convolutions whose
// dilated kernel extent wraps in 32 bits.
cv::dnn::Net readScreenedCaffeModel(const std::string& description, const std::string& weights);

}  // namespace vemra

#endif  // VEMRA_MODEL_SCREENING_H
