using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class ExportTests
    {
        // src/api/exports.list, which the build of this assembly embeds under
        // that name: `Name ordinal` a line, '#' starts a comment.
        private static SortedSet<string> ListedExports()
        {
            var names = new SortedSet<string>(StringComparer.Ordinal);
            Stream stream = Assembly.GetExecutingAssembly().GetManifestResourceStream("exports.list");
            Assert.IsNotNull(stream, "exports.list is not embedded in the test assembly");
            using (var reader = new StreamReader(stream))
            {
                string line;
                while ((line = reader.ReadLine()) != null)
                {
                    int comment = line.IndexOf('#');
                    if (comment >= 0) line = line.Substring(0, comment);
                    string[] fields = line.Split(new[] { ' ', '\t' },
                                                 StringSplitOptions.RemoveEmptyEntries);
                    if (fields.Length > 0) names.Add(fields[0]);
                }
            }
            return names;
        }

        [Test]
        public void TheBindingDeclaresEveryListedExportAndNoOther()
        {
            var declared = new SortedSet<string>(StringComparer.Ordinal);
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static;
            foreach (MethodInfo method in typeof(PixwellApi).GetMethods(all))
            {
                var import = (DllImportAttribute)Attribute.GetCustomAttribute(
                    method, typeof(DllImportAttribute));
                if (import != null && import.Value == PixwellApi.LibraryName)
                    declared.Add(string.IsNullOrEmpty(import.EntryPoint) ? method.Name
                                                                         : import.EntryPoint);
            }
            CollectionAssert.AreEqual(ListedExports(), declared);
        }
    }
}
