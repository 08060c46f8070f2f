package com.vemra.face.jni;

/**
 * The host class declared the other way the library allows: static methods, and boolean answers
 * for detectFace and livenessDetect. Built on its own and loaded in a class loader of its own by
 * StaticBindingTest, which gives it its own copy of the library through {@link #load}.
 */
public final class VemraFaceJni {
  private VemraFaceJni() {}

  // System.load binds the library to the class loader of its caller, so the call must be made
  // from this class.
  public static void load(String libraryPath) {
    System.load(libraryPath);
  }

  public static native int init(String caffeModelPath, String prototxtPath);

  public static native void setDetectFaceSize(int minSize, int maxSize);

  public static native boolean detectFace(
      byte[] nv21, int width, int height, int rotation, boolean mirror, int[] result);

  public static native boolean livenessDetect(
      byte[] frame, int width, int height, int rotation, int[] result);
}
