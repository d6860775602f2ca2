# Writes the checker's word sample, lists it with objdump in the 750CL dialect and hands the
# listing back to CHECKER, which requires mnemonic 0 exactly where objdump prints ".long".
# Expects -DOBJDUMP= -DCHECKER= -DWORK_DIR=.
set(sample ${WORK_DIR}/sample.bin)
set(listing ${WORK_DIR}/sample.txt)

execute_process(COMMAND ${CHECKER} --write-sample ${sample} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing the sample failed: ${status}")
endif()
execute_process(COMMAND ${OBJDUMP} -D -b binary -m powerpc:common -EB -M 750cl ${sample}
                OUTPUT_FILE ${listing} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -M 750cl of the sample failed: ${status}")
endif()
execute_process(COMMAND ${CHECKER} --sample ${listing} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the decoder disagrees with objdump on the sample (listing in ${listing})")
endif()
