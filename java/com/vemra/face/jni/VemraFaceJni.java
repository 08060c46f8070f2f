package com.vemra.face.jni;

/**
 * The face detector in {@code libvemra-liveness-lib.so}.
 *
 * <p>The library holds one process-wide network: every instance of this class uses the same
 * model, and {@link #init} replaces it for all of them. Call from one thread at a time.
 *
 * <p>Failures that are not answers come back as unchecked exceptions: {@link
 * NullPointerException} for a null argument the call reads, {@link IllegalArgumentException}
 * for an array shorter than the call needs, {@link RuntimeException} carrying OpenCV's message
 * for an OpenCV error, {@link OutOfMemoryError} when native memory runs out. After such an
 * exception the arrays passed in hold what they held before, and the loaded model is still the
 * one loaded before.
 */
public class VemraFaceJni {
  static {
    System.loadLibrary("vemra-liveness-lib");
  }

  /**
   * Loads a Caffe face-detection model and makes it the process-wide network, whatever was loaded
   * before.
   *
   * @param caffeModelPath the trained weights (protobuf binary); an empty string builds the
   *     network from the description alone
   * @param prototxtPath the network description (protobuf text)
   * @return 0 when the network is usable, -1 when the description yields an empty network (for
   *     instance one that declares only inputs); {@link #detectFace} then answers 0 until a later
   *     {@code init} succeeds
   * @throws NullPointerException if either path is null
   * @throws RuntimeException if OpenCV cannot open or parse either file (an empty description
   *     path counts as a file that cannot be opened), or the network has a layer that OpenCV
   *     would crash running (CumSum, or Deconvolution without weights); the previous model stays
   *     loaded
   */
  public native int init(String caffeModelPath, String prototxtPath);

  /**
   * Records the face size limits when {@code 0 < minSize <= maxSize}, and otherwise does
   * nothing. The library only stores them: {@link #detectFace} does not use them.
   */
  public native void setDetectFaceSize(int minSize, int maxSize);

  /**
   * Looks for one face in a camera preview frame.
   *
   * <p>The frame is turned by {@code rotation} degrees (90, 180 or 270; any other value leaves
   * it as it is) and then, with {@code mirror}, flipped left to right; box coordinates are pixels
   * of that oriented image. The box is the network's first detection above confidence 0.5,
   * widened on its shorter side towards a square within the frame.
   *
   * <p>Answers 0 at once, without reading or writing either array (nulls included), when {@code
   * height > width} or while no usable model is loaded. Otherwise {@code result[4]} receives the
   * dark flag (-1 when the mean grey level is below 60, else 0) and, when a face fits the frame,
   * {@code result[0..3]} receive x, y, width and height. Elements from index 5 on and the bytes
   * of {@code nv21} are never written.
   *
   * @param nv21 the frame: {@code width * height} luma bytes, then interleaved chroma pairs, V
   *     first; at least {@code width * (3 * height / 2)} bytes
   * @param width frame width in pixels, even
   * @param height frame height in pixels, even
   * @param rotation camera rotation in degrees
   * @param mirror whether to flip the turned image left to right
   * @param result at least 5 elements
   * @return 1 when {@code result[0..3]} hold a new face box, else 0
   * @throws NullPointerException if {@code nv21} or {@code result} is null
   * @throws IllegalArgumentException if {@code nv21} or {@code result} is too short
   * @throws RuntimeException if OpenCV rejects the frame (odd or negative size) or the model
   *     cannot run it (no input "data" or no layer "detection_out")
   */
  public native int detectFace(
      byte[] nv21, int width, int height, int rotation, boolean mirror, int[] result);

  /**
   * Does nothing and answers 0, for any arguments, null arrays included. The arrays are not
   * read or written.
   */
  public native int livenessDetect(byte[] frame, int width, int height, int rotation, int[] result);
}
