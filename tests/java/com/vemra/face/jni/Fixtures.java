package com.vemra.face.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.fail;

import com.vemra.face.example.Nv21Frames;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.params.provider.Arguments;

/**
 * Files the tests need from outside the repository (the face model, the photographs) and the
 * small networks in tests/fixtures, each found through its environment variable. A missing one
 * skips the test, or fails it when VEMRA_REQUIRE_FIXTURES=1.
 */
final class Fixtures {
  static final String WEIGHTS = "yufacedetectnet-open-v1.caffemodel";
  static final String DESCRIPTION = "yufacedetectnet-open-v1.prototxt";

  /** Fills result arrays so that an element the library should not write shows up. */
  static final int SENTINEL = 777;

  private static final Map<String, BufferedImage> photos = new HashMap<>();

  /** Accepted pairs, and pairs that setDetectFaceSize must drop without complaint. */
  static Stream<Arguments> faceSizeLimits() {
    return Stream.of(
        Arguments.of(20, 400),
        Arguments.of(1, 1),
        Arguments.of(1, Integer.MAX_VALUE),
        Arguments.of(0, 0),
        Arguments.of(500, 400),
        Arguments.of(10, -3),
        Arguments.of(-3, 10),
        Arguments.of(-5, -1),
        Arguments.of(Integer.MIN_VALUE, Integer.MAX_VALUE));
  }

  private Fixtures() {}

  static String modelFile(String name) {
    return find("VEMRA_MODEL_DIR", name).toString();
  }

  static String fixtureFile(String name) {
    return find("VEMRA_FIXTURE_DIR", name).toString();
  }

  static BufferedImage photo(String name) {
    return photos.computeIfAbsent(
        name,
        n -> {
          Path p = find("VEMRA_TESTDATA_DIR", n);
          try {
            BufferedImage image = ImageIO.read(p.toFile());
            if (image == null) {
              throw new IOException("not an image: " + p);
            }
            return image;
          } catch (IOException e) {
            throw new UncheckedIOException(e);
          }
        });
  }

  /** Loads the real face model, which every test of this kind needs. */
  static void loadFaceModel(VemraFaceJni detector) {
    int answer = detector.init(modelFile(WEIGHTS), modelFile(DESCRIPTION));
    if (answer != 0) {
      fail("init of the face model answered " + answer);
    }
  }

  /** The camera frame for the upright photograph at this rotation and mirror flag. */
  static Nv21Frames.Frame frame(String photo, int rotation, boolean mirror) {
    return Nv21Frames.cameraFrame(photo(photo), rotation, mirror);
  }

  /** A uniformly grey frame; grey 128 is not dark. */
  static Nv21Frames.Frame greyFrame(int width, int height, int grey) {
    int[] rgb = new int[width * height];
    Arrays.fill(rgb, grey * 0x010101);
    return new Nv21Frames.Frame(Nv21Frames.fromRgb(rgb, width, height), width, height);
  }

  /** A result array of {@code length} sentinels: 777, 778, ... */
  static int[] sentinels(int length) {
    int[] a = new int[length];
    for (int i = 0; i < length; i++) {
      a[i] = SENTINEL + i;
    }
    return a;
  }

  static void assertUnchanged(byte[] before, byte[] after) {
    if (before == null) {
      return;
    }
    assertArrayEquals(before, after, "the nv21 bytes changed");
  }

  static void assertUnchanged(int[] before, int[] after) {
    if (before == null) {
      return;
    }
    assertArrayEquals(before, after, "the result array changed");
  }

  static byte[] copy(byte[] a) {
    return a == null ? null : a.clone();
  }

  static int[] copy(int[] a) {
    return a == null ? null : a.clone();
  }

  private static Path find(String variable, String name) {
    String dir = System.getenv(variable);
    if (dir == null || dir.isEmpty()) {
      missing(variable + " is not set, so " + name + " cannot be found");
    }
    Path p = Paths.get(dir, name);
    if (!Files.isRegularFile(p)) {
      missing(p + " is missing (" + variable + "=" + dir + ")");
    }
    return p;
  }

  private static void missing(String message) {
    if ("1".equals(System.getenv("VEMRA_REQUIRE_FIXTURES"))) {
      fail(message + "; VEMRA_REQUIRE_FIXTURES=1 requires it");
    }
    Assumptions.abort(message + "; skipped");
  }
}
