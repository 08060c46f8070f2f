package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.assertUnchanged;
import static com.vemra.face.jni.Fixtures.copy;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vemra.face.example.Nv21Frames;
import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** The real face model on the photographs, through camera frames of every orientation. */
class DetectFaceRealModelTest {
  private static final VemraFaceJni detector = new VemraFaceJni();
  private static final int[] ROTATIONS = {0, 90, 180, 270};

  // Detected before any face size limits were set.
  private static int[] unlimitedBox;

  @BeforeAll
  static void loadFaceModel() {
    Fixtures.loadFaceModel(detector);
    unlimitedBox = detect(Fixtures.frame("astronaut.png", 90, true), 90, true, 1);
  }

  /** Runs a frame whose arrays must come back as the library promises; returns the result. */
  private static int[] detect(
      Nv21Frames.Frame f, int rotation, boolean mirror, int expectedAnswer) {
    byte[] nv21Before = f.nv21().clone();
    int[] result = sentinels(8);
    int answer = detector.detectFace(f.nv21(), f.width(), f.height(), rotation, mirror, result);
    String call = f.width() + "x" + f.height() + " rotation " + rotation + " mirror " + mirror;
    assertEquals(expectedAnswer, answer, call + ", result " + Arrays.toString(result));
    assertArrayEquals(nv21Before, f.nv21(), call + ": the nv21 bytes changed");
    assertArrayEquals(Arrays.copyOfRange(sentinels(8), 5, 8), Arrays.copyOfRange(result, 5, 8),
        call + ": elements past index 4 changed");
    if (expectedAnswer == 0) {
      assertArrayEquals(Arrays.copyOf(sentinels(8), 4), Arrays.copyOf(result, 4),
          call + ": elements 0-3 changed without a face");
    }
    return result;
  }

  @Test
  void astronautIsFoundAtEveryRotationAndMirrorWithTheSameBox() {
    int[] first = null;
    for (int rotation : ROTATIONS) {
      for (boolean mirror : new boolean[] {false, true}) {
        Nv21Frames.Frame f = Fixtures.frame("astronaut.png", rotation, mirror);
        int[] result = detect(f, rotation, mirror, 1);
        assertEquals(0, result[4], "dark flag");
        if (first == null) {
          first = result;
          // The face measured on the photograph, (178, 55)-(269, 178), widened to a square.
          int[] expected = {162, 55, 123, 123};
          for (int i = 0; i < 4; i++) {
            assertTrue(Math.abs(result[i] - expected[i]) <= 6,
                "box " + Arrays.toString(Arrays.copyOf(result, 4)) + " is not near "
                    + Arrays.toString(expected));
          }
        }
        // Every frame turns back into the same upright picture, bit for bit.
        assertArrayEquals(Arrays.copyOf(first, 5), Arrays.copyOf(result, 5),
            "rotation " + rotation + " mirror " + mirror);
      }
    }
  }

  @Test
  void portraitPictureComesFromAQuarterTurnedCamera() {
    // 480 wide, 640 high upright: a camera at 90 or 270 delivers it as a 640x480 frame.
    BufferedImage portrait = Nv21Frames.letterbox(Fixtures.photo("astronaut.png"), 480, 640);
    int[] first = null;
    for (int rotation : new int[] {90, 270}) {
      for (boolean mirror : new boolean[] {false, true}) {
        Nv21Frames.Frame f = Nv21Frames.cameraFrame(portrait, rotation, mirror);
        assertEquals(640, f.width());
        int[] result = detect(f, rotation, mirror, 1);
        if (first == null) {
          first = result;
          assertTrue(result[0] >= 0 && result[0] + result[2] <= 480
                  && result[1] >= 0 && result[1] + result[3] <= 640,
              "box " + Arrays.toString(Arrays.copyOf(result, 4)) + " leaves the 480x640 picture");
        }
        assertArrayEquals(Arrays.copyOf(first, 5), Arrays.copyOf(result, 5),
            "rotation " + rotation + " mirror " + mirror);
      }
    }
  }

  @Test
  void coffeeHasNoFaceButGetsItsDarkFlag() {
    int[] result = detect(Fixtures.frame("coffee.png", 0, false), 0, false, 0);
    assertEquals(0, result[4], "dark flag");
  }

  @Test
  void blackFrameHasNoFaceAndIsDark() {
    int[] result = detect(Fixtures.greyFrame(640, 480, 0), 0, false, 0);
    assertEquals(-1, result[4], "dark flag");
  }

  @ParameterizedTest(name = "setDetectFaceSize({0}, {1})")
  @MethodSource("com.vemra.face.jni.Fixtures#faceSizeLimits")
  void faceSizeLimitsDoNotChangeTheDetection(int minSize, int maxSize) {
    detector.setDetectFaceSize(minSize, maxSize);
    assertArrayEquals(unlimitedBox, detect(Fixtures.frame("astronaut.png", 90, true), 90, true, 1));
  }

  @Test
  void livenessDetectAnswersZeroWithAModelLoaded() {
    Nv21Frames.Frame f = Fixtures.frame("astronaut.png", 0, false);
    List<Object[]> calls = new ArrayList<>();
    calls.add(new Object[] {f.nv21(), sentinels(5)});
    calls.add(new Object[] {null, sentinels(5)});
    calls.add(new Object[] {f.nv21(), null});
    calls.add(new Object[] {null, null});
    for (Object[] call : calls) {
      byte[] frame = (byte[]) call[0];
      int[] result = (int[]) call[1];
      byte[] frameBefore = copy(frame);
      int[] resultBefore = copy(result);
      assertEquals(0, detector.livenessDetect(frame, f.width(), f.height(), 0, result));
      assertUnchanged(frameBefore, frame);
      assertUnchanged(resultBefore, result);
    }
    // The model is still there.
    detect(f, 0, false, 1);
  }
}
