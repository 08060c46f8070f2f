package com.vemra.face.example;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.awt.image.BufferedImage;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class Nv21FramesTest {
  // Grey levels for the pixels a..h of a 4x2 camera frame (a b c d / e f g h).
  private static final String LABELS = "abcdefgh";

  private static int grey(char label) {
    return 10 * (LABELS.indexOf(label) + 1);
  }

  /** A picture whose rows are given as strings of pixel labels, separated by "/". */
  private static BufferedImage picture(String rows) {
    String[] r = rows.split("/");
    BufferedImage image = new BufferedImage(r[0].length(), r.length, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < r.length; y++) {
      for (int x = 0; x < r[y].length(); x++) {
        image.setRGB(x, y, grey(r[y].charAt(x)) * 0x010101);
      }
    }
    return image;
  }

  private static byte[] luma(Nv21Frames.Frame f) {
    return Arrays.copyOf(f.nv21(), f.width() * f.height());
  }

  // What the detector makes of the camera frame a b c d / e f g h: a camera at this rotation and
  // mirror flag must deliver exactly that frame for this upright picture.
  static Stream<Arguments> orientations() {
    return Stream.of(
        Arguments.of(0, false, "abcd/efgh"),
        Arguments.of(90, false, "dh/cg/bf/ae"),
        Arguments.of(180, false, "hgfe/dcba"),
        Arguments.of(270, false, "ae/bf/cg/dh"),
        Arguments.of(0, true, "dcba/hgfe"),
        Arguments.of(90, true, "hd/gc/fb/ea"),
        Arguments.of(180, true, "efgh/abcd"),
        Arguments.of(270, true, "ea/fb/gc/hd"));
  }

  @ParameterizedTest(name = "rotation {0} mirror {1}")
  @MethodSource("orientations")
  void cameraFrameUndoesTheOrientation(int rotation, boolean mirror, String upright) {
    Nv21Frames.Frame f = Nv21Frames.cameraFrame(picture(upright), rotation, mirror);
    assertEquals(4, f.width());
    assertEquals(2, f.height());
    assertEquals(12, f.nv21().length);
    assertArrayEquals(luma(Nv21Frames.cameraFrame(picture("abcd/efgh"), 0, false)), luma(f));
  }

  // BT.601 limited range: Y, then U and V, as Android cameras produce them.
  static Stream<Arguments> colours() {
    return Stream.of(
        Arguments.of("black", 0x000000, 16, 128, 128),
        Arguments.of("white", 0xffffff, 235, 128, 128),
        Arguments.of("red", 0xff0000, 82, 90, 240),
        Arguments.of("green", 0x00ff00, 145, 54, 34),
        Arguments.of("blue", 0x0000ff, 41, 240, 110));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("colours")
  void uniformColourGivesItsLumaAndChroma(String name, int rgb, int y, int u, int v) {
    int[] pixels = new int[4 * 2];
    Arrays.fill(pixels, rgb);
    byte[] nv21 = Nv21Frames.fromRgb(pixels, 4, 2);
    byte[] expected = new byte[12];
    Arrays.fill(expected, 0, 8, (byte) y);
    for (int i = 8; i < 12; i += 2) {
      expected[i] = (byte) v;
      expected[i + 1] = (byte) u;
    }
    assertArrayEquals(expected, nv21);
  }

  @Test
  void chromaPairsFollowTheirBlocksVFirst() {
    // Four 2x2 blocks: red, blue on the first block row; white, and half black half white, below.
    int r = 0xff0000;
    int b = 0x0000ff;
    int w = 0xffffff;
    int k = 0x000000;
    int[] pixels = {
      r, r, b, b,
      r, r, b, b,
      w, w, k, w,
      w, w, w, k,
    };
    byte[] nv21 = Nv21Frames.fromRgb(pixels, 4, 4);
    assertEquals(24, nv21.length);
    assertArrayEquals(
        new byte[] {
          (byte) 240, 90, 110, (byte) 240, // V, U of red; V, U of blue
          (byte) 128, (byte) 128, (byte) 128, (byte) 128
        },
        Arrays.copyOfRange(nv21, 16, 24));
    assertEquals(16, nv21[2 * 4 + 2] & 0xff, "luma of the black pixel in row 2, column 2");
  }

  @Test
  void badSizesAreRefused() {
    BufferedImage odd = new BufferedImage(5, 4, BufferedImage.TYPE_INT_RGB);
    BufferedImage even = new BufferedImage(4, 4, BufferedImage.TYPE_INT_RGB);
    assertThrows(IllegalArgumentException.class, () -> Nv21Frames.cameraFrame(odd, 0, false));
    assertThrows(IllegalArgumentException.class, () -> Nv21Frames.cameraFrame(even, 45, false));
    assertThrows(IllegalArgumentException.class, () -> Nv21Frames.fromRgb(new int[6], 3, 2));
  }

  @Test
  void paddingMakesThePhotographFitTheRotationUnscaled() {
    BufferedImage photo = picture("ab/cd/ef");  // 2 wide, 3 high
    photo.setRGB(0, 0, 0x123456);
    BufferedImage landscape = Nv21Frames.padForRotation(photo, 0);
    assertEquals(4, landscape.getWidth());
    assertEquals(4, landscape.getHeight());
    BufferedImage portrait = Nv21Frames.padForRotation(photo, 90);
    assertEquals(2, portrait.getWidth());
    assertEquals(4, portrait.getHeight());
    assertEquals(0x123456, portrait.getRGB(0, 0) & 0xffffff, "the photograph moved or was scaled");
  }
}
