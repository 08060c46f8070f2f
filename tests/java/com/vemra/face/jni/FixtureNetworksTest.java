package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.assertUnchanged;
import static com.vemra.face.jni.Fixtures.fixtureFile;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vemra.face.example.Nv21Frames;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Our weightless networks from tests/fixtures, loaded with an empty weights path. Their detections
 * follow the picture, so the boxes are known to the pixel.
 */
class FixtureNetworksTest {
  private final VemraFaceJni detector = new VemraFaceJni();

  private void load(String fixture) {
    assertEquals(0, detector.init("", fixtureFile(fixture)), fixture);
  }

  /** An upright picture, black but for one white cell of a 10x10 grid. */
  private static BufferedImage whiteCell(int width, int height, int col, int row) {
    BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = image.createGraphics();
    try {
      g.setColor(Color.WHITE);
      g.fillRect(col * width / 10, row * height / 10, width / 10, height / 10);
    } finally {
      g.dispose();
    }
    return image;
  }

  // bright_square reports the white cell as the face; detectFace then widens its shorter side,
  // as far as the frame limits allow. A 640x480 camera frame is 640x480 upright at 0 and 180,
  // and 480x640 at 90 and 270, so cells are 64x48 or 48x64.
  static Stream<Arguments> whiteCells() {
    return Stream.of(
        Arguments.of(0, false, 3, 2, new int[] {192, 88, 64, 64}),
        Arguments.of(0, false, 0, 0, new int[] {0, 0, 64, 48}),
        Arguments.of(0, true, 5, 9, new int[] {320, 432, 64, 48}),
        Arguments.of(180, false, 5, 9, new int[] {320, 432, 64, 48}),
        Arguments.of(180, true, 3, 2, new int[] {192, 88, 64, 64}),
        Arguments.of(90, false, 3, 2, new int[] {136, 128, 64, 64}),
        Arguments.of(90, false, 0, 5, new int[] {0, 320, 48, 64}),
        Arguments.of(90, true, 9, 5, new int[] {432, 320, 48, 64}),
        Arguments.of(270, false, 9, 5, new int[] {432, 320, 48, 64}),
        Arguments.of(270, true, 3, 2, new int[] {136, 128, 64, 64}));
  }

  @ParameterizedTest(name = "rotation {0} mirror {1}, cell ({2}, {3})")
  @MethodSource("whiteCells")
  void brightSquareFindsTheWhiteCell(int rotation, boolean mirror, int col, int row, int[] box) {
    load("bright_square.prototxt");
    boolean quarterTurn = rotation % 180 != 0;
    BufferedImage upright = whiteCell(quarterTurn ? 480 : 640, quarterTurn ? 640 : 480, col, row);
    Nv21Frames.Frame f = Nv21Frames.cameraFrame(upright, rotation, mirror);
    assertEquals(640, f.width());
    assertEquals(480, f.height());
    byte[] nv21Before = f.nv21().clone();
    int[] result = sentinels(6);

    assertEquals(1, detector.detectFace(f.nv21(), 640, 480, rotation, mirror, result),
        Arrays.toString(result));

    assertArrayEquals(box, Arrays.copyOf(result, 4));
    assertEquals(-1, result[4], "one white cell in a hundred is a dark frame");
    assertEquals(sentinels(6)[5], result[5]);
    assertArrayEquals(nv21Before, f.nv21());
  }

  @Test
  void brightSquareFindsNothingInABlackFrame() {
    load("bright_square.prototxt");
    int[] result = sentinels(5);
    Nv21Frames.Frame f = Fixtures.greyFrame(640, 480, 0);
    assertEquals(0, detector.detectFace(f.nv21(), 640, 480, 0, false, result));
    assertArrayEquals(new int[] {777, 778, 779, 780, -1}, result);
  }

  // The whole frame as the face is as large as the frame limits and does not fit.
  @ParameterizedTest(name = "rotation {0}")
  @MethodSource("quarterTurns")
  void wholeFrameBoxDoesNotFit(int rotation) {
    load("whole_frame.prototxt");
    int[] result = sentinels(5);
    Nv21Frames.Frame f = Fixtures.greyFrame(640, 480, 255);
    assertEquals(0, detector.detectFace(f.nv21(), 640, 480, rotation, false, result));
    assertArrayEquals(new int[] {777, 778, 779, 780, 0}, result);
  }

  static Stream<Integer> quarterTurns() {
    return Stream.of(0, 90, 180, 270);
  }

  static Stream<Arguments> networksThatCannotRun() {
    return Stream.of(
        Arguments.of("no_data_input.prototxt", "data"),
        Arguments.of("no_detection_out.prototxt", "detection_out"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("networksThatCannotRun")
  void networkThatCannotRunThrowsAndLeavesTheArraysAlone(String fixture, String fragment) {
    load(fixture);
    Nv21Frames.Frame f = Fixtures.greyFrame(640, 480, 255);
    byte[] nv21Before = f.nv21().clone();
    int[] result = sentinels(5);

    RuntimeException e = assertThrows(RuntimeException.class,
        () -> detector.detectFace(f.nv21(), 640, 480, 0, false, result));

    assertEquals(RuntimeException.class, e.getClass());
    assertTrue(e.getMessage() != null && e.getMessage().contains(fragment),
        "message should mention \"" + fragment + "\": " + e.getMessage());
    assertUnchanged(nv21Before, f.nv21());
    assertUnchanged(sentinels(5), result);
  }
}
