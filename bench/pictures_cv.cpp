/*
 * Presents a picture's rows to OpenCV; mat() borrows the bytes, so the picture must outlive that
 * view, unwritten.
 */
#include <opencv2/core.hpp>

#include "pictures.h"

namespace bench {

cv::Mat Picture::mat() const {
    return cv::Mat(height, width, CV_8UC(channels), const_cast<uint8_t*>(bytes.data()),
                   static_cast<size_t>(stride));
}

cv::Mat Picture::floatMat() const {
    cv::Mat result;
    mat().convertTo(result, CV_32FC(channels));
    return result;
}

}  // namespace bench
