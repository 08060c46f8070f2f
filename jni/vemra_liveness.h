// The library's interface for native callers: the process-wide detector state and
// the two utility functions. The four JNI methods are bound by the Java VM by name.
#ifndef VEMRA_LIVENESS_H
#define VEMRA_LIVENESS_H

#include <opencv2/core/types_c.h>
#include <opencv2/dnn.hpp>

#define VEMRA_EXPORT __attribute__((visibility("default")))

// The face-detection network; empty until init() loads a model.
VEMRA_EXPORT extern cv::dnn::Net net;
// The face size limits last accepted by setDetectFaceSize(); 0 until then.
// Nothing in the library reads them.
VEMRA_EXPORT extern int mMinSize;
VEMRA_EXPORT extern int mMaxSize;

// Converts an NV21 frame into 3 bytes per pixel with integer arithmetic. `nv21`
// holds width*height luma bytes followed by interleaved chroma pairs, V first;
// `out` receives width*height*3 bytes. Nothing is checked.
VEMRA_EXPORT void NV21_T_RGB(unsigned int width, unsigned int height,
                             unsigned char* nv21, unsigned char* out);

// The Euclidean distance between two points, computed in single precision.
VEMRA_EXPORT double getDistance(CvPoint a, CvPoint b);

#endif  // VEMRA_LIVENESS_H
