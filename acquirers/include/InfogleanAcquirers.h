/* The bundled acquirers: their classes, friendly names and the results they store.

   Each acquirer keeps what it found about a file as object settings of its own component:
   object key derived from the media file's full path as the manager passed it
   (ACQPARAM_FILENAME) by InfogleanObjectKey.h, object identifier from VNGenerateObjectID, client
   "Default Client" (an empty client name), per user. Numbers a person reads are strings ("-14.32", "-inf" for silence); counts and
   formats are 32-bit numbers; the waveform and the gating histogram are binary, little-endian,
   packed, in the layouts below. */
#ifndef INFOGLEAN_ACQUIRERS_H
#define INFOGLEAN_ACQUIRERS_H

#include <guiddef.h>

/* {F61D5C75-0FE4-4475-9BD1-FF2AA9692280} */
DEFINE_GUID(CLSID_LoudnessAcquirer, 0xF61D5C75, 0x0FE4, 0x4475, 0x9B, 0xD1, 0xFF, 0x2A, 0xA9, 0x69, 0x22, 0x80);
/* {B3E7A39C-9AF5-42D9-8CB6-5FEAB576B700} */
DEFINE_GUID(CLSID_FingerprintAcquirer, 0xB3E7A39C, 0x9AF5, 0x42D9, 0x8C, 0xB6, 0x5F, 0xEA, 0xB5, 0x76, 0xB7, 0x00);
/* {39960F95-277A-4907-9180-F15954AA530E} */
DEFINE_GUID(CLSID_ChecksumAcquirer, 0x39960F95, 0x277A, 0x4907, 0x91, 0x80, 0xF1, 0x59, 0x54, 0xAA, 0x53, 0x0E);
/* {AA64A862-551E-4F6F-BF24-B76D6A9D25FD} */
DEFINE_GUID(CLSID_LevelsAcquirer, 0xAA64A862, 0x551E, 0x4F6F, 0xBF, 0x24, 0xB7, 0x6D, 0x6A, 0x9D, 0x25, 0xFD);
/* {C6A566FF-16EF-4568-AB71-DECECA91A191} */
DEFINE_GUID(CLSID_TagsAcquirer, 0xC6A566FF, 0x16EF, 0x4568, 0xAB, 0x71, 0xDE, 0xCE, 0xCA, 0x91, 0xA1, 0x91);

/* Friendly names, as GetAvailableAcquirers lists them. */
#define ACQUIRER_NAME_LOUDNESS "Loudness"
#define ACQUIRER_NAME_FINGERPRINT "Fingerprint"
#define ACQUIRER_NAME_CHECKSUM "Checksum"
#define ACQUIRER_NAME_LEVELS "Levels"
#define ACQUIRER_NAME_TAGS "Tags"

/* Every acquirer's results, once `infoglean scan` has found the run good: it adds these three
   to what any acquirer stored, the file's size and modification time as they were before the
   stream was decoded. A set of results without "ScannedAt" is incomplete and is to be ignored;
   one without the other two was made by another client and is not known to be fresh. The
   bundled acquirers write "ScannedAt" themselves, last in their transaction. */
#define RESULT_SCANNED_AT "ScannedAt"             /* string, ISO 8601 UTC: "2026-12-23T21:30:00Z" */
#define RESULT_FILE_SIZE "FileSize"               /* string, decimal bytes, before the scan */
#define RESULT_FILE_MODIFIED "FileModified"       /* string, ISO 8601 UTC with nanoseconds:
                                                     "2026-12-23T21:30:00.123456789Z"; results are
                                                     fresh while size and this are unchanged */
/* Bundled acquirers, for every run that reached the end of a named file: */
#define RESULT_DURATION_SECONDS "DurationSeconds" /* string, "%.3f", of the frames delivered */
#define RESULT_SAMPLE_RATE "SampleRate"           /* number, Hz */
#define RESULT_CHANNELS "Channels"                /* number */
#define RESULT_BITS_PER_SAMPLE "BitsPerSample"    /* number: valid bits (16, 24, 32; 32 for float) */
#define RESULT_DECODE_ERRORS "DecodeErrors"     /* number: breaks in the decoded stream, where data
                                                     that did not decode was skipped and the stream
                                                     went on (a sample marked as a discontinuity
                                                     after the first) */
#define RESULT_CONTAINER_DURATION_SECONDS "ContainerDurationSeconds"
                                                  /* string, "%.3f": the length the file states
                                                     (the upstream IMediaSeeking duration at the end
                                                     of the stream); absent when none is known */
/* A stream that delivered no frame stores these and nothing else, with duration "0.000". */

/* Loudness (EBU R128 / ITU-R BS.1770-4). Strings "%.2f", or "-inf". */
#define RESULT_INTEGRATED_LUFS "IntegratedLUFS"
#define RESULT_LOUDNESS_RANGE_LU "LoudnessRangeLU"
#define RESULT_SAMPLE_PEAK_DBFS "SamplePeakDBFS"
#define RESULT_TRUE_PEAK_DBTP "TruePeakDBTP"
#define RESULT_TRACK_GAIN_DB "TrackGainDB"   /* ReplayGain 2.0: -18 LUFS minus the integrated loudness */
#define RESULT_TRACK_PEAK "TrackPeak"        /* string "%.6f": the true peak as a ratio of full scale */
#define RESULT_GATING_HISTOGRAM "GatingHistogram"
/* GatingHistogram, binary: the 400 ms gating blocks (75 % overlap) above the absolute gate.
     uint32 version (1 or 2), uint32 record count R, then R records of 16 bytes, by rising bin:
       uint32 bin      block loudness in [-70 + bin/10, -70 + (bin+1)/10) LUFS; version 1: bin
                       0..999, bin 999 also holding every block above +30 LUFS; version 2 (only
                       written when a block is louder than that): bins as high as the blocks go
       uint32 blocks   number of blocks in the bin
       double energy   sum of the blocks' channel-weighted mean squares
   Album loudness of any set of tracks: merge the records bin by bin and gate as BS.1770 does. */
#define RESULT_SHORT_TERM_HISTOGRAM "ShortTermHistogram"
/* ShortTermHistogram, binary: the 3 s short-term blocks (one a second) above the absolute gate,
   from which LoudnessRangeLU is taken; the same layout and versions as GatingHistogram. Album
   loudness range: merge the records and gate as EBU Tech 3342 does (-20 LU, 10th to 95th
   percentile). Absent from results stored before it was added. */

/* Fingerprint (the default algorithm, first 120 seconds). */
#define RESULT_FINGERPRINT "Fingerprint"                         /* string, compressed, base64 */
#define RESULT_FINGERPRINT_DURATION "FingerprintDurationSeconds" /* number, whole seconds */

/* Checksum. */
#define RESULT_PCM_MD5 "PcmMD5" /* string, 32 lower-case hex digits: MD5 of the audio as 16-bit
                                   little-endian interleaved PCM */
#define RESULT_FLAC_MD5_CHECK "FlacMD5Check" /* FLAC only, string: "match", "mismatch" or
                                                "not stored" (STREAMINFO holds no MD5) */

/* Levels. Per-channel values are comma-separated in channel order: "-0.12,-0.30". */
#define RESULT_PEAK_DBFS "PeakDBFS"
#define RESULT_RMS_DBFS "RmsDBFS"
#define RESULT_DC_OFFSET_DBFS "DcOffsetDBFS"             /* of the magnitude of the mean */
#define RESULT_CLIPPED_SAMPLES "ClippedSamples"          /* decimal counts of samples at full scale */
#define RESULT_LEADING_SILENCE "LeadingSilenceSeconds"   /* string "%.3f", below -60 dBFS */
#define RESULT_TRAILING_SILENCE "TrailingSilenceSeconds" /* string "%.3f", below -60 dBFS */
#define RESULT_WAVEFORM "Waveform"
/* Waveform, binary: uint32 channels C, uint32 slices S (1000, or the frame count when fewer),
   then for each channel in order, S pairs of float (minimum, maximum) of its samples in that
   slice, as fractions of full scale. */

/* Tags: the file's metadata, read with TagLib, and what its stream is, read from the container.
   Text is UTF-8; a tag with several values has them joined by "; ". A tag that is absent or
   cannot be read is not stored. */
#define RESULT_TAG_TITLE "Title"
#define RESULT_TAG_ARTIST "Artist"
#define RESULT_TAG_ALBUM "Album"
#define RESULT_TAG_ALBUM_ARTIST "AlbumArtist"
#define RESULT_TAG_TRACK_NUMBER "TrackNumber"   /* number */
#define RESULT_TAG_TRACK_TOTAL "TrackTotal"     /* number */
#define RESULT_TAG_DISC_NUMBER "DiscNumber"     /* number */
#define RESULT_TAG_DISC_TOTAL "DiscTotal"       /* number */
#define RESULT_TAG_DATE "Date"                  /* string, as tagged: "2019", "2019-03-01" */
#define RESULT_TAG_GENRE "Genre"
#define RESULT_TAG_COMPILATION "Compilation"    /* number: 1 part of a compilation, 0 not */
#define RESULT_TAG_MUSICBRAINZ_RECORDING_ID "MusicBrainzRecordingId"
#define RESULT_TAG_MUSICBRAINZ_RELEASE_ID "MusicBrainzReleaseId"
#define RESULT_TAG_MUSICBRAINZ_RELEASE_GROUP_ID "MusicBrainzReleaseGroupId"
#define RESULT_TAG_ACOUSTID_ID "AcoustIdId"
#define RESULT_TAG_ACOUSTID_FINGERPRINT "AcoustIdFingerprint"
#define RESULT_TAG_GAIN_TAGS "GainTags"         /* every ReplayGain and R128 tag found, one
                                                   "KEY=value" per line ("\n" between), keys in
                                                   upper case, values as found */
#define RESULT_OPUS_OUTPUT_GAIN "OpusOutputGain" /* Opus only, string: the header's output gain,
                                                    a signed Q7.8 number in decimal (256 = 1 dB) */
/* What the stream is; stored whenever the container can be read, tags or not. */
#define RESULT_CONTAINER "Container"   /* string: the demuxer's name, "mp3", "flac", "ogg",
                                          "mov,mp4,m4a,3gp,3g2,mj2" */
#define RESULT_CODEC "Codec"           /* string: the audio codec's name, "mp3", "flac", "opus" */
#define RESULT_BIT_RATE "BitRate"      /* number, bits per second: the audio stream's, else the file's */
#define RESULT_LOSSLESS "Lossless"     /* number: 1 lossless codec, 0 lossy */
#define RESULT_COVER_ART "CoverArt"    /* number: 1 when a picture is embedded, else 0 */

#endif
