# Reads the export table of the built PLM3DIndexImpl.dll with objdump and
# checks what a host finds there: the marker by its plain name (no C++
# decoration, no stdcall "@n", no leading underscore), every one of the nine
# classes exported whole, and nothing else: the library's internals (the
# codec, the constant strings, the factory cache) stay inside.
#
#   cmake -DOBJDUMP=<objdump for PE files> -DDLL=<PLM3DIndexImpl.dll> -P CheckExportTable.cmake

foreach(var OBJDUMP DLL)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE dump ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc}): ${errors}")
endif()

# The names are the lines "\t[   n] name" of the name pointer table, which
# ends at the first empty line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(FIND "${table}" "\n\n" end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${table}" 0 ${end} table)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(names)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND names "${name}")
endforeach()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no exported names read from ${DLL}")
endif()

set(failures)
set(marker BRELLOW_VRA2_INTERNAL_PLM3DIndexImpl)

# The marker, exactly, and no decorated form of it beside.
list(FIND names "${marker}" at)
if(at EQUAL -1)
  list(APPEND failures "the marker ${marker} is not exported under its plain name")
endif()
foreach(name IN LISTS names)
  if(name MATCHES "${marker}" AND NOT name STREQUAL marker)
    list(APPEND failures "the marker is also exported decorated, as ${name}")
  endif()
endforeach()

# Each class: its table of virtual operations and type information (which a
# caller's dynamic_cast and the class's derived classes need), constructor,
# deleting destructor and type queries, under the Itanium C++ names.
set(classes VYTAdpIndexSignature VYTAdpIndexID VYTAdpIndexTimeStamp VYTAdpSimilarQuery VYTAdpSimilarQueryManager
            VYTAdpSimilarResult VYTISimilarReport VYTAdpIndexDataProvider VYTAdpSimilarSpecifications)
set(expected)
set(prefixes)
foreach(class IN LISTS classes)
  string(LENGTH "${class}" length)
  set(c "${length}${class}")
  list(APPEND prefixes "_ZTV${c}" "_ZTI${c}" "_ZTS${c}" "_ZN${c}" "_ZNK${c}")
  list(APPEND expected "_ZTV${c}" "_ZTI${c}" "_ZN${c}C1Ev" "_ZN${c}D0Ev" "_ZN${c}10MetaObjectEv"
                       "_ZN${c}9ClassNameEv" "_ZN${c}12CreateItselfEv" "_ZNK${c}3IsAEv" "_ZNK${c}9IsAKindOfEPKc")
endforeach()
# The signature's own operations, the binary and XML forms among them.
list(APPEND expected
  _ZN20VYTAdpIndexSignature12SetDimensionEj
  _ZN20VYTAdpIndexSignature8SetValueEjf
  _ZN20VYTAdpIndexSignature11ToBinBufferEPPcRi
  _ZN20VYTAdpIndexSignature13FromBinBufferEPKcih
  _ZN20VYTAdpIndexSignature11ToXMLStringER16VYTUnicodeString
  _ZN20VYTAdpIndexSignature13FromXMLStringER16VYTUnicodeString
  _ZN20VYTAdpIndexSignature9ToXMLFileERK16VYTUnicodeString
  _ZN20VYTAdpIndexSignature11FromXMLFileERK16VYTUnicodeString)
foreach(name IN LISTS expected)
  list(FIND names "${name}" at)
  if(at EQUAL -1)
    list(APPEND failures "${name} is not exported")
  endif()
endforeach()

# Everything exported is the marker or belongs to one of the classes.
foreach(name IN LISTS names)
  if(name STREQUAL marker)
    continue()
  endif()
  set(known FALSE)
  foreach(prefix IN LISTS prefixes)
    string(FIND "${name}" "${prefix}" pos)
    if(pos EQUAL 0)
      set(known TRUE)
      break()
    endif()
  endforeach()
  if(NOT known)
    list(APPEND failures "${name} is exported but belongs to none of the classes")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Export table of ${DLL} (${count} names):\n  ${text}")
endif()
message(STATUS "${DLL}: the marker by its plain name and the classes, ${count} names")
