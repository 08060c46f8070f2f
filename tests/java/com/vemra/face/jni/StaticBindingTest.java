package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.DESCRIPTION;
import static com.vemra.face.jni.Fixtures.WEIGHTS;
import static com.vemra.face.jni.Fixtures.modelFile;
import static com.vemra.face.jni.Fixtures.sentinels;
import static java.lang.invoke.MethodType.methodType;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.vemra.face.example.Nv21Frames;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.api.io.TempDir;

/**
 * The library binds to a host class that declares its methods static, with boolean answers, as
 * well as to ours. That class has our class's name, so it lives in a class loader of its own,
 * and a VM binds a library to one class loader only: it gets a copy of the library, with its own
 * (never initialised) network.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class StaticBindingTest {
  // Held so that the class, and with it the library copy, stays loaded.
  private static URLClassLoader loader;
  private static MethodHandle init;
  private static MethodHandle setDetectFaceSize;
  private static MethodHandle detectFace;
  private static MethodHandle livenessDetect;

  private static String property(String name) {
    String value = System.getProperty(name);
    if (value == null || value.isEmpty()) {
      fail("-D" + name + " is not set; the build passes it");
    }
    return value;
  }

  @BeforeAll
  static void loadStaticVariant(@TempDir Path dir) throws Throwable {
    Path jar = Path.of(property("vemra.static-variant.jar"));
    Path library = Path.of(property("vemra.library"));
    Path copy = dir.resolve(library.getFileName());
    Files.copy(library, copy);

    // Above the application class loader, so that our own VemraFaceJni stays out of sight.
    loader =
        new URLClassLoader(new URL[] {jar.toUri().toURL()}, ClassLoader.getPlatformClassLoader());
    Class<?> host = Class.forName("com.vemra.face.jni.VemraFaceJni", true, loader);
    assertNotSame(VemraFaceJni.class, host);
    MethodHandles.Lookup lookup = MethodHandles.publicLookup();
    lookup.findStatic(host, "load", methodType(void.class, String.class)).invoke(copy.toString());
    init = lookup.findStatic(host, "init", methodType(int.class, String.class, String.class));
    setDetectFaceSize =
        lookup.findStatic(host, "setDetectFaceSize", methodType(void.class, int.class, int.class));
    detectFace = lookup.findStatic(host, "detectFace", methodType(boolean.class,
        byte[].class, int.class, int.class, int.class, boolean.class, int[].class));
    livenessDetect = lookup.findStatic(host, "livenessDetect", methodType(boolean.class,
        byte[].class, int.class, int.class, int.class, int[].class));
  }

  @Test
  @Order(1)
  void livenessDetectAnswersFalse() throws Throwable {
    assertFalse((boolean) livenessDetect.invoke((byte[]) null, 640, 480, 0, (int[]) null));
  }

  @Test
  @Order(2)
  void copyStartsWithoutAModel() throws Throwable {
    Nv21Frames.Frame f = Fixtures.greyFrame(640, 480, 128);
    int[] result = sentinels(5);
    assertFalse((boolean) detectFace.invoke(f.nv21(), 640, 480, 0, false, result));
    assertArrayEquals(sentinels(5), result);
  }

  @Test
  @Order(3)
  void staticMethodsFindTheSameFaceAsInstanceMethods() throws Throwable {
    Nv21Frames.Frame f = Fixtures.frame("astronaut.png", 270, true);
    VemraFaceJni instance = new VemraFaceJni();
    Fixtures.loadFaceModel(instance);
    int[] expected = sentinels(5);
    assertEquals(1, instance.detectFace(f.nv21(), f.width(), f.height(), 270, true, expected));

    assertEquals(0, (int) init.invoke(modelFile(WEIGHTS), modelFile(DESCRIPTION)));
    setDetectFaceSize.invoke(20, 400);
    int[] result = sentinels(5);
    assertTrue((boolean) detectFace.invoke(f.nv21(), f.width(), f.height(), 270, true, result));
    assertArrayEquals(expected, result);
  }
}
