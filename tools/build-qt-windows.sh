#!/usr/bin/env bash
# Cross-builds Qt 6 (qtbase only) for Windows x86-64 from Debian's own
# qt6-base source package with the MinGW-w64 (posix) toolchain, static, with
# only what the program uses: Core, Gui, Widgets, Test, the Windows platform
# plugin and the native Windows style. The build machine's own Qt 6 serves
# as the host side (moc, rcc, uic and Qt6HostInfo), so its qt6-base-dev must
# be the same version as the source.
#   build-qt-windows.sh SOURCE_FOLDER PREFIX
# SOURCE_FOLDER is the unpacked upstream tarball; it is patched in place.
# Called by tools/build-windows.sh, which fetches the source and caches the
# prefix.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SRC="$(realpath "${1:?pasta com o código do qt6-base}")"
PREFIX="$(realpath -m "${2:?prefixo de instalação}")"
JOBS="${JOBS:-$(nproc)}"
BUILD="$SRC/_build"

host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/+.*//')"
src_version="$(sed -nE 's/^set\(QT_REPO_MODULE_VERSION "([0-9.]+)"\).*/\1/p' "$SRC/.cmake.conf")"
if [ "$host_version" != "$src_version" ]; then
  echo "build-qt-windows: o Qt da máquina ($host_version) e o código ($src_version) diferem;" \
       "a compilação cruzada precisa das ferramentas da mesma versão (qt6-base-dev)" >&2
  exit 1
fi

# The Windows platform plugin needs the opengl feature (6.4's window code
# uses the static OpenGL context unconditionally), but only Qt Gui's own
# OpenGL classes: the Qt OpenGL and OpenGL Widgets modules are left out of
# the build, and the plugin's link to them is dropped.
sed -i -E '/add_subdirectory\((opengl|openglwidgets)\)/d' "$SRC/src/CMakeLists.txt"
sed -i -E '/^\s*Qt::OpenGLPrivate\s*$/d' "$SRC/src/plugins/platforms/windows/CMakeLists.txt"

# Qt Core carries its own copy of the BLAKE2 reference code, whose
# functions are global symbols with the names (and other argument orders)
# of libb2's, which the program links too: in one static link they would
# collide. Qt's copy gets names of its own.
blake2_names=""
for f in blake2b_init_param blake2b_init blake2b_init_key blake2b_update blake2b_final blake2b \
         blake2s_init_param blake2s_init blake2s_init_key blake2s_update blake2s_final blake2s blake2 crypto_hash; do
  blake2_names+="#define $f qt_bundled_$f\n"
done
grep -q qt_bundled_blake2b "$SRC/src/corelib/tools/qcryptographichash.cpp" ||
  sed -i "s|^#include \"../../3rdparty/blake2/src/blake2b-ref.c\"|$blake2_names&|" \
    "$SRC/src/corelib/tools/qcryptographichash.cpp"

# When no platform plugin starts, Qt shows its own message box (in English,
# titled with the executable's name) before its fatal error; the program
# shows that failure itself, in Portuguese, with its exit status.
perl -0pi -e 's{#if defined\(Q_OS_WIN\)\n\s*// Windows: Display message box unless.*?#endif // Q_OS_WIN\n}{}s' \
  "$SRC/src/gui/kernel/qguiapplication.cpp"
if grep -q 'MessageBox(0, (LPCTSTR)fatalMessage' "$SRC/src/gui/kernel/qguiapplication.cpp"; then
  echo "build-qt-windows: a caixa de mensagem do Qt não foi retirada (o código mudou?)" >&2
  exit 1
fi

HOST_CMAKE_DIR="$(dirname "$(dirname "$(find /usr/lib -path '*/cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake' | head -1)")")"

# What the program uses is asked for explicitly, so that a feature which
# loses a condition fails the configuration instead of vanishing quietly.
# Everything else that costs build time is switched off, except
# accessibility: a screen reader can read the window, and Qt without it is
# a configuration Qt itself calls unsupported (for about 2 % of the build).
NEEDED=(widgets testlib png pdf cssparser texthtmlparser style_windows style_windowsvista
        style_stylesheet combobox messagebox textedit scrollarea progressbar pushbutton label
        buttongroup process processenvironment desktopservices highdpiscaling
        # not ours: Qt's own compatibility unit of Widgets includes the tool bar,
        # and the native Windows style refers to these without asking
        mainwindow toolbar inputdialog tableview treeview tabwidget)
UNUSED=(
  # modules
  sql network dbus xml concurrent printsupport vulkan vkgen androiddeployqt
  # Gui
  harfbuzz tabletevent sessionmanager systemtrayicon direct2d directwrite directwrite3
  freetype fontconfig
  jpeg gif ico movie picture textmarkdownreader textmarkdownwriter textodfwriter
  undocommand undostack undogroup filesystemmodel
  # Core
  mimetype mimetype_database zstd hijricalendar jalalicalendar islamiccivilcalendar
  commandlineparser gestures
  # Widgets
  style_fusion graphicsview graphicseffect calendarwidget datetimeedit dial lcdnumber mdiarea
  toolbox splashscreen fontcombobox commandlinkbutton keysequenceedit colordialog filedialog
  fontdialog errormessage wizard progressdialog undoview columnview
  datawidgetmapper syntaxhighlighter treewidget tablewidget listwidget
  dockwidget splitter fscompleter
  # Test
  testlib_selfcover itemmodeltester
)
flags=()
for f in "${NEEDED[@]}"; do flags+=("-DFEATURE_$f=ON"); done
for f in "${UNUSED[@]}"; do flags+=("-DFEATURE_$f=OFF"); done

cmake -S "$SRC" -B "$BUILD" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_USE_CCACHE=OFF \
  -DFEATURE_optimize_size=ON -DFEATURE_opengl=ON -DINPUT_opengl=dynamic \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
  "${flags[@]}" >"$SRC/configure.log" 2>&1 || { tail -40 "$SRC/configure.log" >&2; exit 1; }
cmake --build "$BUILD" -j "$JOBS" >"$SRC/build.log" 2>&1 ||
  { grep -B2 -A12 -m3 'FAILED\|error:' "$SRC/build.log" >&2; exit 1; }
cmake --install "$BUILD" >/dev/null
