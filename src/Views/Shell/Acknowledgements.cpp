#include "Views/Shell/Acknowledgements.h"

#include <QFile>

namespace brevant {
namespace {

// These titles are both labels and keys: the acknowledgements store them, the About window lists
// them in its picker, and licenceText() finds a text by comparing them in full. Write a title
// through its constant, because a copy that differs by one character would find nothing and give
// an empty text.
const QString lgpl3 = QStringLiteral("GNU Lesser General Public License, version 3");
const QString lgpl21 = QStringLiteral("GNU Lesser General Public License, version 2.1");
const QString gpl2 = QStringLiteral("GNU General Public License, version 2");
// Named by the eSpeak NG and pcaudio entries, and also needed by Qt's: its notice says that this
// licence is below as well, so the text has to stay in licenceTexts() even if no entry names it
// any longer.
const QString gpl3 = QStringLiteral("GNU General Public License, version 3");
const QString apache2 = QStringLiteral("Apache License, version 2.0");

// Where its source is: the Debian source package the library is built from, and its project.
QString source(const char* package, const char* site)
{
    // The text starts with two line breaks, so it forms a paragraph of its own behind the notice
    // it is appended to. Both %1 markers take the package name and %2 the site: for "sonic" it
    // names the package “sonic”, then the command apt-get source sonic, then the site. Passing
    // both values to one arg() call fills the markers in a single pass, so a percent sign followed
    // by a digit in a value is not taken for a marker.
    return QStringLiteral("\n\nSource code: the Debian source package \u201C%1\u201D (apt-get source %1), or %2.")
        .arg(QString::fromUtf8(package), QString::fromUtf8(site));
}

QString lesser(const char* version)
{
    // The closing words point to a text further down the page, which holds because the About
    // window puts the licence picker after the notices. A notice shown elsewhere would need the
    // text beside it.
    return QStringLiteral("This library is free software; you can redistribute it and/or modify it under the terms "
                          "of the GNU Lesser General Public License as published by the Free Software Foundation; "
                          "either version %1 of the License, or (at your option) any later version. It is "
                          "distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even "
                          "the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the "
                          "licence text below.")
        .arg(QString::fromUtf8(version));
}

// The counterpart of lesser() for the GNU General licence, speaking of a program instead of a
// library. FFmpeg and FFTW pass "2" and go with gpl2; eSpeak NG and pcaudio pass "3" and go with
// gpl3. Nothing checks that the number here and the title in the entry agree.
QString general(const char* version)
{
    return QStringLiteral("This program is free software; you can redistribute it and/or modify it under the terms "
                          "of the GNU General Public License as published by the Free Software Foundation; either "
                          "version %1 of the License, or (at your option) any later version. It is distributed in "
                          "the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied "
                          "warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the licence text "
                          "below.")
        .arg(QString::fromUtf8(version));
}

// A constant where the GNU notices are functions, as there is no version to fill in. Sonic and
// OpenSSL append source() to it, and their entries name the apache2 title, which leads a reader
// from this notice to the text it calls “below”.
const QString apacheNotice =
    QStringLiteral("Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use this file except "
                   "in compliance with the License. You may obtain a copy of the License at "
                   "https://www.apache.org/licenses/LICENSE-2.0 (its text is below). Unless required by applicable "
                   "law or agreed to in writing, software distributed under the License is distributed on an \"AS "
                   "IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the "
                   "License for the specific language governing permissions and limitations under the License.");

} // namespace

// The order here is the order in the About window, which walks the list from first to last. Each
// entry is filled by position: name, sentence, notice, licence title, shared objects. The first
// four are all strings, so the compiler accepts two of them swapped and the mistake only shows on
// the page. A new library under a licence not yet listed also needs a title constant and a row in
// licenceTexts(), or its text cannot be looked up.
const std::vector<Acknowledgement>& acknowledgements()
{
    static const std::vector<Acknowledgement> list = {
        {QStringLiteral("Qt"),
         QStringLiteral("The windows, text, files and network connections are Qt's, used under the GNU Lesser General "
                        "Public License, version 3."),
         QStringLiteral("Copyright (C) 2016-2022 The Qt Company Ltd. and other contributors.\n\n") + lesser("3")
             + QStringLiteral(" The GNU General Public License, version 3, that it builds on is below as well.")
             + source("qt6-base", "https://download.qt.io"),
         lgpl3,
         {QStringLiteral("libQt6Core.so.6"), QStringLiteral("libQt6Gui.so.6"), QStringLiteral("libQt6Widgets.so.6"),
          QStringLiteral("libQt6Network.so.6"), QStringLiteral("libQt6DBus.so.6"), QStringLiteral("libQt6Svg.so.6")}},
        {QStringLiteral("libglvnd"),
         QStringLiteral("Qt reaches the computer's graphics drivers through libglvnd, used under the MIT License."),
         QStringLiteral("Copyright (c) 2013-2017 NVIDIA Corporation, 2007-2013 VMware, Inc, 2010 Intel Corporation, "
                        "2010 Francisco Jerez, 2007-2012 The Khronos Group Inc, 1999-2006 Brian Paul, 2010 LunarG "
                        "Inc, 2009 Dave Gamble\n\n"
                        "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
                        "software and associated documentation files (the \"Software\"), to deal in the Software "
                        "without restriction, including without limitation the rights to use, copy, modify, merge, "
                        "publish, distribute, sub license, and/or sell copies of the Software, and to permit persons "
                        "to whom the Software is furnished to do so, subject to the following conditions:\n\n"
                        "The above copyright notice and this permission notice (including the next paragraph) shall "
                        "be included in all copies or substantial portions of the Software.\n\n"
                        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
                        "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
                        "PURPOSE AND NON-INFRINGEMENT. IN NO EVENT SHALL TUNGSTEN GRAPHICS AND/OR ITS SUPPLIERS BE "
                        "LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
                        "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
                        "DEALINGS IN THE SOFTWARE."),
         QString(),
         {QStringLiteral("libGLX.so.0"), QStringLiteral("libOpenGL.so.0")}},
        {QStringLiteral("JACK"),
         QStringLiteral("Audio devices and MIDI ports are reached through the JACK library, used under the GNU Lesser "
                        "General Public License, version 2.1 or later."),
         QStringLiteral("Copyright (C) 2001-2019 Paul Davis, Stéphane Letz, Jack O'Quin, Torben Hohn, Grame and "
                        "other contributors.\n\n")
             + lesser("2.1") + source("jackd2", "https://jackaudio.org"),
         lgpl21,
         {QStringLiteral("libjack.so.0")}},
        {QStringLiteral("FFmpeg"),
         QStringLiteral("MP4, M4A, AAC and ALAC files are read with FFmpeg. Most of FFmpeg is under the GNU Lesser "
                        "General Public License, version 2.1 or later; the libraries as Debian builds them are "
                        "under the GNU General Public License, version 2 or later."),
         QStringLiteral("Copyright (C) 2000-2022 the FFmpeg developers.\n\n") + general("2")
             + source("ffmpeg", "https://ffmpeg.org"),
         gpl2,
         {QStringLiteral("libavformat.so.59"), QStringLiteral("libavcodec.so.59"), QStringLiteral("libavutil.so.57"),
          QStringLiteral("libswresample.so.4")}},
        {QStringLiteral("libsndfile"),
         QStringLiteral("WAV, AIFF, FLAC, CAF, MP3 and Ogg files are read and written with libsndfile, used under "
                        "the GNU Lesser General Public License, version 2.1 or later."),
         QStringLiteral("Copyright (C) 1999-2022 Erik de Castro Lopo and other contributors.\n\n") + lesser("2.1")
             + source("libsndfile", "https://libsndfile.github.io/libsndfile/"),
         lgpl21,
         {QStringLiteral("libsndfile.so.1")}},
        {QStringLiteral("libsoxr"),
         QStringLiteral("Audio of other sample rates is converted with libsoxr, used under the GNU Lesser General "
                        "Public License, version 2.1 or later."),
         QStringLiteral("Copyright (C) 2007-2018 Rob Sykes.\n\n") + lesser("2.1")
             + source("libsoxr", "https://sourceforge.net/projects/soxr/"),
         lgpl21,
         {QStringLiteral("libsoxr.so.0")}},
        {QStringLiteral("eSpeak NG"),
         QStringLiteral("The guide voice speaks with eSpeak NG, used under the GNU General Public License, version 3 "
                        "or later."),
         QStringLiteral("Copyright (C) 2005-2014 Jonathan Duddington; 2015-2022 Reece H. Dunn and other "
                        "contributors.\n\n")
             + general("3") + source("espeak-ng", "https://github.com/espeak-ng/espeak-ng"),
         gpl3,
         {QStringLiteral("libespeak-ng.so.1")}},
        {QStringLiteral("pcaudio"),
         QStringLiteral("eSpeak NG reaches audio through pcaudio, used under the GNU General Public License, version 3 "
                        "or later."),
         QStringLiteral("Copyright (C) 2016 Reece H. Dunn, Kaj-Michael Lang and Rui Batista.\n\n") + general("3")
             + source("pcaudio", "https://github.com/espeak-ng/pcaudiolib"),
         gpl3,
         {QStringLiteral("libpcaudio.so.0")}},
        {QStringLiteral("Sonic"),
         QStringLiteral("eSpeak NG speeds up speech with Sonic, used under the Apache License, version 2.0."),
         QStringLiteral("Copyright (C) 2010 Bill Cox.\n\n") + apacheNotice
             + source("sonic", "https://github.com/waywardgeek/sonic"),
         apache2,
         {QStringLiteral("libsonic.so.0")}},
        {QStringLiteral("FFTW"),
         QStringLiteral("Spectral analysis of the waveforms uses FFTW, used under the GNU General Public License, "
                        "version 2 or later."),
         QStringLiteral("Copyright (C) 2003, 2007-2014 Matteo Frigo; Copyright (C) 2003, 2007-2014 Massachusetts "
                        "Institute of Technology.\n\n")
             + general("2") + source("fftw3", "https://www.fftw.org"),
         gpl2,
         {QStringLiteral("libfftw3f.so.3")}},
        {QStringLiteral("OpenSSL"),
         QStringLiteral("Checksums of backup packages and the signatures of downloaded updates are computed with "
                        "OpenSSL, used under the Apache License 2.0."),
         QStringLiteral("Copyright 1998-2023 The OpenSSL Project Authors.\n\n") + apacheNotice
             + source("openssl", "https://www.openssl.org"),
         apache2,
         {QStringLiteral("libcrypto.so.3")}},
        {QStringLiteral("libsodium"),
         QStringLiteral("A linked instance is admitted by its PIN with libsodium, used under the ISC License."),
         QStringLiteral("Copyright (c) 2013-2022 Frank Denis <j at pureftpd dot org>\n\n"
                        "Permission to use, copy, modify, and/or distribute this software for any purpose with or "
                        "without fee is hereby granted, provided that the above copyright notice and this permission "
                        "notice appear in all copies.\n\n"
                        "THE SOFTWARE IS PROVIDED \"AS IS\" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO "
                        "THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT "
                        "SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR "
                        "ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF "
                        "CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE "
                        "OR PERFORMANCE OF THIS SOFTWARE."),
         QString(),
         {QStringLiteral("libsodium.so.23")}},
        {QStringLiteral("JSON for Modern C++"),
         QStringLiteral("Show files and settings are read and written with JSON for Modern C++, used under the MIT "
                        "License."),
         QStringLiteral("Copyright (c) 2013-2022 Niels Lohmann\n\n"
                        "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
                        "software and associated documentation files (the \"Software\"), to deal in the Software "
                        "without restriction, including without limitation the rights to use, copy, modify, merge, "
                        "publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons "
                        "to whom the Software is furnished to do so, subject to the following conditions:\n\n"
                        "The above copyright notice and this permission notice shall be included in all copies or "
                        "substantial portions of the Software.\n\n"
                        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
                        "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
                        "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE "
                        "FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
                        "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
                        "DEALINGS IN THE SOFTWARE."),
         QString(),
         {}},
        {QStringLiteral("libzip"),
         QStringLiteral("Backup packages and updates are zipped and unzipped with libzip, used under the 3-clause BSD "
                        "License."),
         QStringLiteral("Copyright (C) 1999-2020 Dieter Baron and Thomas Klausner\n\n"
                        "Redistribution and use in source and binary forms, with or without modification, are "
                        "permitted provided that the following conditions are met:\n"
                        "1. Redistributions of source code must retain the above copyright notice, this list of "
                        "conditions and the following disclaimer.\n"
                        "2. Redistributions in binary form must reproduce the above copyright notice, this list of "
                        "conditions and the following disclaimer in the documentation and/or other materials "
                        "provided with the distribution.\n"
                        "3. The names of the authors may not be used to endorse or promote products derived from "
                        "this software without specific prior written permission.\n\n"
                        "THIS SOFTWARE IS PROVIDED BY THE AUTHORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES, "
                        "INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A "
                        "PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE AUTHORS BE LIABLE FOR ANY DIRECT, "
                        "INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT "
                        "LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR "
                        "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, "
                        "STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE "
                        "USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE."),
         QString(),
         {QStringLiteral("libzip.so.4")}},
        {QStringLiteral("libqrencode"),
         QStringLiteral("The web remote's QR codes are drawn with libqrencode, used under the GNU Lesser General "
                        "Public License, version 2.1 or later."),
         QStringLiteral("Copyright (C) 2006-2017 Kentaro Fukuchi.\n\n") + lesser("2.1")
             + source("qrencode", "https://fukuchi.org/works/qrencode/"),
         lgpl21,
         {QStringLiteral("libqrencode.so.4")}},
        {QStringLiteral("Avahi"),
         QStringLiteral("Other instances and the web remote are announced and found with Avahi, used under the GNU "
                        "Lesser General Public License, version 2.1 or later."),
         QStringLiteral("Copyright (C) 2004-2015 Lennart Poettering, Trent Lloyd and other contributors.\n\n")
             + lesser("2.1") + source("avahi", "https://avahi.org"),
         lgpl21,
         {QStringLiteral("libavahi-client.so.3"), QStringLiteral("libavahi-common.so.3")}},
        {QStringLiteral("GNU C and C++ libraries"),
         QStringLiteral("The GNU C Library is used under the GNU Lesser General Public License, version 2.1 or "
                        "later; the GNU C++ library and the compiler's runtime under the GNU General Public License, "
                        "version 3 or later, with the GCC Runtime Library Exception."),
         QStringLiteral("Copyright (C) 1991-2023 Free Software Foundation, Inc.\n\n") + lesser("2.1")
             + source("glibc", "https://www.gnu.org/software/libc/")
             + QStringLiteral(
                 " The C++ library: the Debian source package \u201Cgcc-12\u201D, or https://gcc.gnu.org."),
         lgpl21,
         {QStringLiteral("libc.so.6"), QStringLiteral("libm.so.6"), QStringLiteral("libstdc++.so.6"),
          QStringLiteral("libgcc_s.so.1")}},
    };
    return list;
}

// The order is the order of the About window's picker, so the first row is the licence shown when
// the window opens. Each of the five title constants has exactly one row, and each title that an
// acknowledgement names is among them. Keep it so when adding a library: nothing checks it, and a
// missing row only shows as an empty text.
const std::vector<LicenceText>& licenceTexts()
{
    // Paths that begin with “:/” lead into Qt's resource system, not to the disk. A text must
    // therefore be compiled into the program under exactly this path; if it is not, the title
    // still appears in the picker but its text comes out empty.
    static const std::vector<LicenceText> texts = {
        {lgpl3, QStringLiteral(":/licenses/LGPL-3.txt")},       {gpl3, QStringLiteral(":/licenses/GPL-3.txt")},
        {lgpl21, QStringLiteral(":/licenses/LGPL-2.1.txt")},    {gpl2, QStringLiteral(":/licenses/GPL-2.txt")},
        {apache2, QStringLiteral(":/licenses/Apache-2.0.txt")},
    };
    return texts;
}

// Looks the title up from the top and reads the text of the row that matches. For “Apache License,
// version 2.0” four rows are passed over and the fifth gives :/licenses/Apache-2.0.txt. The caller
// cannot tell an unknown title from a text that could not be opened, as both give an empty string.
QString licenceText(const QString& title)
{
    for (const auto& text : licenceTexts()) {
        // The comparison is exact, with case and punctuation; the empty title of an entry whose
        // notice is its licence matches no row.
        if (text.title != title)
            continue;
        // Opened afresh for each call and closed when the file object leaves scope; no text is
        // kept in memory between calls.
        QFile file(text.resource);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The bytes are decoded as UTF-8, so a resource saved in another encoding could show wrong
        // characters. Opened without the Text flag, the file keeps its line ends as they are.
        return QString::fromUtf8(file.readAll());
    }
    return {};
}

} // namespace brevant
